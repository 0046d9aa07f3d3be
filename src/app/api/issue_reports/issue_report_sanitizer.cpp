// The redaction rules and the size cap of issue-report logs. The patterns use Qt's PCRE2
// engine, which matches long logs without deep recursion.
#include "app/api/issue_reports/issue_report_sanitizer.h"

#include <QByteArray>
#include <QRegularExpression>
#include <vector>

namespace {

const QString kRedacted = QStringLiteral("[redacted]");
const QString kRedactedCard = QStringLiteral("[redacted-card]");
constexpr char kTruncatedLine[] = "[truncated to latest safe diagnostics]\n";

// One rule: every match is replaced by its first group (the name and separator that stay, when
// `keepsLead`) followed by `replacement`.
struct SanitizerRule {
  QRegularExpression pattern;
  QString replacement;
  bool keepsLead;
};

// Name, optional quote, ":" or "=", optional quote: the separator of the named-value rules.
const QString kSeparator = QStringLiteral(R"(\s*["']?\s*[:=]\s*["']?)");
const QString kQuotedValue = QStringLiteral(R"([^"'\s,;}]+)");

const std::vector<SanitizerRule>& rules() {
  // White space in the patterns is Unicode white space; names ignore letter case.
  constexpr auto kNamed =
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
  static const std::vector<SanitizerRule> kRules = [&] {
    std::vector<SanitizerRule> r;
    // 1. An Authorization header's Bearer credential.
    r.push_back({QRegularExpression(
                     QStringLiteral(R"((Authorization\s*[:=]\s*Bearer\s+)[^\s,;"}]+)"), kNamed),
                 kRedacted, true});
    // 2. A bare Bearer token; shorter words after "Bearer" are ordinary text.
    r.push_back(
        {QRegularExpression(QStringLiteral(R"((Bearer\s+)[A-Za-z0-9._~+/=-]{12,})"), kNamed),
         kRedacted, true});
    // 3. Token-like values, also under names that end in one of these (csrf_token).
    r.push_back({QRegularExpression(
                     QStringLiteral("((?:X-Device-Credential|connection_authorization_token|"
                                    "authorization_token|auth_token|access_token|refresh_token|"
                                    "token)") +
                         kSeparator + QStringLiteral(")") + kQuotedValue,
                     kNamed),
                 kRedacted, true});
    // 4. Private keys (WireGuard "PrivateKey = ...", JSON "private_key").
    r.push_back(
        {QRegularExpression(QStringLiteral("((?:client_private_key|private_key|PrivateKey)") +
                                kSeparator + QStringLiteral(R"()[A-Za-z0-9+/=._-]+)"),
                            kNamed),
         kRedacted, true});
    // 5. Passwords.
    r.push_back(
        {QRegularExpression(QStringLiteral("((?:runtime_password|user_pass|password|pass)") +
                                kSeparator + QStringLiteral(")") + kQuotedValue,
                            kNamed),
         kRedacted, true});
    // 6. An inline OpenVPN credentials block: the line after the user name is the password.
    r.push_back(
        {QRegularExpression(
             QStringLiteral(R"((<auth-user-pass>\s*[\r\n]+[^\r\n]*[\r\n]+)[^\r\n]+)"), kNamed),
         kRedacted, true});
    // 7. Card-like numbers: 13 to 19 digits with optional blanks or hyphens between them, not
    // inside a longer word (so a run of 20 digits is none).
    r.push_back({QRegularExpression(
                     QStringLiteral(R"((?<![A-Za-z0-9_])(?:[0-9][ -]*?){13,19}(?![A-Za-z0-9_]))")),
                 kRedactedCard, false});
    for (auto& rule : r) rule.pattern.optimize();
    return r;
  }();
  return kRules;
}

QString apply(const SanitizerRule& rule, const QString& text) {
  auto matches = rule.pattern.globalMatch(text);
  if (!matches.hasNext()) return text;
  QString out;
  qsizetype copied = 0;
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    out += QStringView(text).mid(copied, match.capturedStart() - copied);
    if (rule.keepsLead) out += match.capturedView(1);
    out += rule.replacement;
    copied = match.capturedEnd();
  }
  out += QStringView(text).mid(copied);
  return out;
}

// The text when it fits; else the marker line and as many of the last bytes as fit with it. A
// character cut at the start decodes as one replacement character, however many of its bytes
// were kept (a decoder would give one per byte).
QString limitUtf8Bytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= IssueReportSanitizer::kMaxUtf8Bytes) return text;
  const qsizetype keep =
      IssueReportSanitizer::kMaxUtf8Bytes - qsizetype(sizeof(kTruncatedLine) - 1);
  const QByteArrayView tail = QByteArrayView(utf8).last(keep);
  qsizetype cut = 0;  // continuation bytes of a character that began before the tail
  while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
  QString out = QString::fromLatin1(kTruncatedLine);
  if (cut > 0) out += QChar(QChar::ReplacementCharacter);
  return out + QString::fromUtf8(tail.sliced(cut));
}

}  // namespace

QString IssueReportSanitizer::sanitize(const QString& text) {
  QString out = text;
  for (const auto& rule : rules()) out = apply(rule, out);
  return limitUtf8Bytes(out);
}
