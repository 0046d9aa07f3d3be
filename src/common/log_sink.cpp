// Exception texts for log lines and callbacks whose failures end in the log.
#include "common/log_sink.h"

#include <QtGlobal>

#include "common/log_redaction.h"

namespace common {

QString exceptionText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

void callReporting(const std::function<void()>& fn, const LogSink& sink, const QString& what) {
  std::exception_ptr error;
  try {
    fn();
    return;
  } catch (...) {
    error = std::current_exception();
  }
  // The text may quote a URL it was given, query and all.
  const QString line = what + QStringLiteral(": ") + withUrlsRedacted(exceptionText(error));
  try {
    if (sink) {
      sink(kError, line);
    } else {
      qWarning("%s", qUtf8Printable(line));
    }
  } catch (...) {
    // A failing sink must not turn a reported error into an escaping one.
  }
}

}  // namespace common
