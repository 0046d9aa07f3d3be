// Feeds arbitrary log text to the issue-report sanitizer: it must end, in time linear in the
// text (the fuzzer's time-out catches a pattern that backtracks), and never grow past the cap.
#include "app/api/issue_reports/issue_report_sanitizer.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
  const QString out = IssueReportSanitizer::sanitize(text);
  if (out.toUtf8().size() > IssueReportSanitizer::kMaxUtf8Bytes) __builtin_trap();
  return 0;
}
