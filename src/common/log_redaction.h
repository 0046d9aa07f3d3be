// What a log line may show of outside data: secret values, configuration texts, and the query
// and user information of URLs are replaced before a line is written. The diagnostics log goes
// to a file on disk and into issue reports.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include "common/json_fwd.h"

namespace common {

// The mark a redacted value is logged as.
inline constexpr QStringView kRedactedMark = u"[redacted]";
QString redactedMark();

// True for the name of a value that authorises or decrypts something (tokens, credentials,
// keys, passwords, a VLESS/VMess uuid). Case is ignored and "-" counts as "_".
bool isSecretName(QStringView name);

// True when the text holds a tunnel configuration or a share link: a WireGuard key line, an
// OpenVPN credential or key block, a private key, a share link, or a JSON document that
// carries a secret.
bool holdsConfiguration(QStringView text);

// The value with every member under a secret name, and every text holding a configuration, at
// any depth, replaced by the mark; the other texts as redactedText gives them.
Json redactedJson(const Json& value);

// The texts held under secret names at any depth of the value: what to look for in free text
// that may echo them.
QStringList secretValues(const Json& value);

// The text with each of `secrets` (the values a request sent, say) replaced by the mark; blank
// entries are ignored, longer ones go first so a value is never half replaced.
QString withSecretsRedacted(QString text, const QStringList& secrets);

// A URL for a log line: scheme, host, port and path; no user information, query or fragment.
QString urlForLog(const QUrl& url);
// The same for a request target that may be a path ("/access/summary?x=1") or an absolute URL.
QString urlForLog(const QString& pathOrUrl);

// Free text (an error message) with every URL in it shortened by urlForLog.
QString withUrlsRedacted(const QString& text);

// Free text that may echo configurations or requests (an engine's or the backend's message, a
// report's log) with the secrets named here redacted where they stand: OpenVPN inline key
// blocks and private-key blocks (an unclosed one to the end of its key material), the password
// line of inline credentials, share links (all but their scheme), the user information, query
// and fragment of other URLs, WireGuard key lines, Authorization and Cookie header values, and
// the values of whatever type under secret names (JSON, Python-style, YAML or query-style). Each
// is also found written with JSON string escapes, percent escapes or HTML character references,
// one layer on another ("\"password\":\"...\"", "https:\/\/user:pw@...", "password%3D...",
// "&quot;token&quot;"); past the layers read, the quoted texts still holding escapes go whole.
// Linear in the text.
QString redactedText(const QString& text);

}  // namespace common
