// The redaction rules and the size cap of issue-report logs. The patterns use Qt's PCRE2
// engine, which matches long logs without deep recursion; their runs are possessive or atomic
// wherever two parts could share characters, so no input makes a match backtrack past the
// engine's limit (which would end the search and leave every later secret in place).
#include "app/api/issue_reports/issue_report_sanitizer.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <vector>

#include "common/log_redaction.h"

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
const QString kSeparator = QStringLiteral(R"(\s*+["']?+\s*+[:=]\s*+["']?+)");
// After an opening quote the value runs to the closing one that is not escaped (or to the end
// of the line when there is none); else to white space, a quote, ",", ";" or "}".
const QString kQuotedValue = QStringLiteral(
    R"((?:(?<=")(?:[^"\\\r\n]|\\.)++|(?<=')(?:[^'\\\r\n]|\\.)++|[^"'\s,;}]+))");
// Where a whole word starts: not inside a longer name ("bypass" is no "pass"), but right after a
// line break or tab escaped inside a JSON string.
const QString kWordStart = QStringLiteral(R"((?:(?<![A-Za-z0-9_])|(?<=\\[nrt])))");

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
    // 4. Private keys (WireGuard "PrivateKey = ...", JSON "private_key"), as whole words.
    r.push_back({QRegularExpression(
                     kWordStart + QStringLiteral("((?:client_private_key|private_key|PrivateKey)") +
                         kSeparator + QStringLiteral(R"()[A-Za-z0-9+/=._-]+)"),
                     kNamed),
                 kRedacted, true});
    // 5. Passwords, as whole words.
    r.push_back({QRegularExpression(
                     kWordStart + QStringLiteral("((?:runtime_password|user_pass|password|pass)") +
                         kSeparator + QStringLiteral(")") + kQuotedValue,
                     kNamed),
                 kRedacted, true});
    // 6. An inline OpenVPN credentials block: the line after the user name is the password.
    // The user line follows the last line break of the white space after the tag; when no
    // line follows it, the user line was an empty one inside that white space. The closing tag
    // is never the password: after an empty user line the password is the line before it. A
    // CRLF is one line break, not an empty user line.
    r.push_back(
        {QRegularExpression(QStringLiteral(R"((<auth-user-pass>(?:(?>\s*[\r\n])[^\r\n]*+[\r\n]++)"
                                           R"(|(?=[^\S\r\n]*+(?>\r\n|[\r\n])\s*[\r\n])(?>\s*[\r\n]))))"
                                           R"((?!</auth-user-pass>)[^\r\n]+)"),
                            kNamed),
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

// The user's home folder where it starts a path, written as "~": the account name is no
// business of a report.
QString withHomeFolderAsTilde(const QString& text) {
  QString out = text;
  QString home = QDir::homePath();
  while (home.endsWith(u'/')) home.chop(1);
  if (home.isEmpty()) return out;
  const auto isPathCharacter = [](QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'/' ||
           c == u'\\';
  };
  for (const QString& form : {home, QDir::toNativeSeparators(home)}) {
    QString replaced;
    qsizetype from = 0;
    for (qsizetype at = out.indexOf(form); at >= 0; at = out.indexOf(form, at + form.size())) {
      const qsizetype end = at + form.size();
      const bool starts = at == 0 || !isPathCharacter(out[at - 1]) ||
                          QStringView(out).first(at).endsWith(u"://");
      const bool ends = end == out.size() || out[end] == u'/' || out[end] == u'\\' ||
                        !isPathCharacter(out[end]);
      if (!starts || !ends) continue;
      replaced += QStringView(out).sliced(from, at - from);
      replaced += u'~';
      from = end;
    }
    if (from == 0) continue;
    replaced += QStringView(out).sliced(from);
    out = replaced;
  }
  return out;
}

}  // namespace

QString IssueReportSanitizer::sanitize(const QString& text) {
  // What the log writer redacts goes first: text reaches a report by roads that bypass it.
  QString out = common::redactedText(text);
  for (const auto& rule : rules()) out = apply(rule, out);
  return limitUtf8Bytes(withHomeFolderAsTilde(out));
}
