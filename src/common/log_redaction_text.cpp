// Free-text redaction. Secrets are looked for in the text as it stands and in its unescaped
// views (log_redaction_views: JSON, percent and HTML escapes undone), so a secret is
// found however it was written; each stretch found in a view is redacted where it stands in the
// text. Every search is linear: possessive runs, and scans that read each stretch a bounded
// number of times.
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "common/log_redaction.h"
#include "common/log_redaction_views.h"

namespace common {

using redaction::hexValue;
using redaction::View;
using redaction::viewsOf;

namespace {

constexpr auto kIgnoreCase = QRegularExpression::CaseInsensitiveOption;

// PCRE2 checks the whole subject for valid UTF-16 at each search that is not the next of a
// global match; the scans below search anew once per block or member they pass, so the text and
// its views are made valid once and these searches skip the check (else they take quadratic time).
constexpr auto kAlreadyChecked = QRegularExpression::DontCheckSubjectStringMatchOption;

// A stretch of the text to replace by the mark, as [start, end).
struct Span {
  qsizetype start;
  qsizetype end;
};

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

qsizetype lineEnd(QStringView t, qsizetype from) {
  while (from < t.size() && !isLineBreak(t[from])) ++from;
  return from;
}

qsizetype nextLine(QStringView t, qsizetype end) {
  if (end < t.size() && t[end] == u'\r') ++end;
  if (end < t.size() && t[end] == u'\n') ++end;
  return end;
}

// A line that can be part of inline key material: Base64 or hex, PEM armour, a comment.
bool isKeyMaterialLine(QStringView line) {
  static const QRegularExpression material(
      QStringLiteral(R"(^[ \t]*+(?:[A-Za-z0-9+/=]*+|#[^"]*+|-----[A-Za-z0-9 \t+]++-*+)[ \t]*+$)"));
  return material.match(line, 0, QRegularExpression::NormalMatch, kAlreadyChecked).hasMatch();
}

// Inline key material keeps its tags; the material goes, to the closing tag. A block that is
// never closed ends with its material: at the end of the JSON string it stands in, or at the
// first line that cannot be key material (a later log line).
void keyBlocks(QStringView t, std::vector<Span>& spans) {
  static const QRegularExpression open(
      QStringLiteral(R"(<(key|tls-auth|tls-crypt|tls-crypt-v2|secret|pkcs12)>)"
                     R"(|-----BEGIN[ \t+]([A-Z \t+]*PRIVATE[ \t+]KEY|OpenVPN[ \t+]Static[ \t+]key[ \t+]V1)-----)"),
      kIgnoreCase);
  qsizetype from = 0;
  for (;;) {
    const auto m = open.match(t, from, QRegularExpression::NormalMatch, kAlreadyChecked);
    if (!m.hasMatch()) return;
    const QString close =
        !m.capturedView(1).isEmpty()
            ? QStringLiteral("</") + m.captured(1) + u'>'
            : QStringLiteral("-----END ") + m.captured(2) + QStringLiteral("-----");
    const qsizetype start = m.capturedEnd();
    // The rest of the tag's line, read a character at a time: one line may hold many blocks. A
    // line break or quote written as an escape (at any layer of JSON strings) ends a line of
    // the material too: the lines after it go as long as they can be key material, and a
    // quote ends the string and the block.
    qsizetype end = -1;
    qsizetype i = start;
    qsizetype segment = -1;  // the start of the escaped line being read, after the first
    qsizetype materialEnd = start;
    const auto material = [&](qsizetype stop) {
      return segment < 0 || isKeyMaterialLine(t.sliced(segment, stop - segment).toString().remove(u'\\'));
    };
    while (end < 0 && i < t.size() && !isLineBreak(t[i])) {
      if (t[i] == close[0] && t.sliced(i).startsWith(close, Qt::CaseInsensitive)) {
        end = i;
        from = i + close.size();
        break;
      }
      qsizetype run = i;
      while (run < t.size() && t[run] == u'\\') ++run;
      const bool quote = run < t.size() && t[run] == u'"';
      const bool lineBreak = run > i && run < t.size() && (t[run] == u'n' || t[run] == u'r');
      if (!quote && !lineBreak) {
        i = run > i ? std::min(run + 1, t.size()) : i + 1;
        continue;
      }
      if (!material(i)) {
        end = from = materialEnd;
      } else if (quote) {
        end = from = i;
      } else {
        materialEnd = i;
        i = run + 1;
        segment = i;
      }
    }
    if (end < 0 && !material(i)) end = from = materialEnd;
    if (end < 0 && i == t.size()) end = from = i;
    // Then whole lines, as long as they can be key material.
    for (qsizetype line = end < 0 ? nextLine(t, i) : 0, lastStop = i; end < 0;) {
      const qsizetype stop = lineEnd(t, line);
      const QStringView text = t.sliced(line, stop - line);
      if (const qsizetype at = text.indexOf(close, 0, Qt::CaseInsensitive); at >= 0) {
        end = line + at;
        from = end + close.size();
      } else if (!isKeyMaterialLine(text)) {
        end = from = lastStop;
      } else if (stop == t.size()) {
        end = from = stop;
      } else {
        lastStop = stop;
        line = nextLine(t, stop);
      }
    }
    spans.push_back({start, end});
    if (from >= t.size()) return;
  }
}

// An inline credentials block: the user name line stays, the password line after it goes. A
// lone line after blank ones is the password of an empty user name.
void credentialBlocks(QStringView t, std::vector<Span>& spans) {
  static const QRegularExpression open(QStringLiteral("<auth-user-pass>[^\\S\\r\\n]*+(?=[\\r\\n])"),
                                       kIgnoreCase);
  static const QString close = QStringLiteral("</auth-user-pass>");
  qsizetype from = 0;
  for (;;) {
    const auto m = open.match(t, from, QRegularExpression::NormalMatch, kAlreadyChecked);
    if (!m.hasMatch()) return;
    from = m.capturedEnd();
    std::vector<Span> lines;  // the block's first lines that are not blank
    int blanksFirst = 0;
    for (qsizetype line = nextLine(t, from); line < t.size() && lines.size() < 2;) {
      const qsizetype stop = lineEnd(t, line);
      const QStringView text = t.sliced(line, stop - line);
      if (text.trimmed().startsWith(close, Qt::CaseInsensitive)) break;
      if (text.trimmed().isEmpty()) {
        if (lines.empty()) ++blanksFirst;
      } else {
        lines.push_back({line, stop});
      }
      from = stop;
      if (stop == t.size()) break;
      line = nextLine(t, stop);
    }
    // After one empty user name line the next is its password, even when lines follow it.
    if ((blanksFirst == 1 || (blanksFirst > 0 && lines.size() == 1)) && !lines.empty()) {
      spans.push_back(lines[0]);
    }
    if (lines.size() >= 2) spans.push_back(lines[1]);
    if (from >= t.size()) return;
  }
}

// Where a word starts, also right after a line break or tab escaped inside a JSON string: a
// configuration or a list of links held as one is a line of text, its lines joined by "\n".
const QString& wordStart() {
  static const QString start = QStringLiteral(R"((?:\b|(?<=\\[nrt])))");
  return start;
}

// Every match of `pattern`, its group `group` a span.
void matchedSpans(QStringView t, const QRegularExpression& pattern, int group,
                  std::vector<Span>& spans) {
  auto it = pattern.globalMatch(t, 0, QRegularExpression::NormalMatch, kAlreadyChecked);
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.capturedLength(group) > 0)
      spans.push_back({m.capturedStart(group), m.capturedEnd(group)});
  }
}

// Share links carry their credential in the link: all but the scheme goes.
void shareLinks(QStringView t, std::vector<Span>& spans) {
  static const QRegularExpression link(
      wordStart() +
          QStringLiteral(R"((?:vless|vmess|trojan|ssr|ss|hy2|hysteria2?|tuic|wireguard|wg|socks5?|)"
                         R"(anytls)://([^\s"'<>]*+))"),
      kIgnoreCase);
  matchedSpans(t, link, 1, spans);
}

// The user information, query and fragment of a URL written inside escapes, where the URL
// shortening of the text itself does not see it.
void urlParts(QStringView t, std::vector<Span>& spans) {
  static const QRegularExpression url(QStringLiteral(
      R"((?<![A-Za-z0-9+.-])[0-9+.-]*+[A-Za-z][A-Za-z0-9+.-]*+://([^/?#\s"'<>]*+)([^?#\s"'<>]*+))"
      R"((?:\?([^#\s"'<>]*+))?+(?:#([^\s"'<>]*+))?+)"));
  auto it = url.globalMatch(t, 0, QRegularExpression::NormalMatch, kAlreadyChecked);
  while (it.hasNext()) {
    const auto m = it.next();
    if (const qsizetype at = m.capturedView(1).lastIndexOf(u'@'); at > 0) {
      spans.push_back({m.capturedStart(1), m.capturedStart(1) + at});
    }
    for (const int part : {3, 4}) {
      if (m.capturedLength(part) > 0) spans.push_back({m.capturedStart(part), m.capturedEnd(part)});
    }
  }
}

void keyLinesAndHeaders(QStringView t, std::vector<Span>& spans) {
  static const QRegularExpression wireGuardKey(
      wordStart() + QStringLiteral(R"((?:pre_?shared_?key|private_?key)[^\S\r\n]*+=[^\S\r\n]*+)"
                                   R"(([A-Za-z0-9+/=._-]++))"),
      kIgnoreCase);
  // Any scheme (Basic, Digest, Bearer): the credential after it goes. Headers held in a JSON
  // string end at an escaped line break, so neither value runs on into the next header.
  static const QRegularExpression authorization(
      wordStart() + QStringLiteral(R"(Authorization[^\S\r\n]*+[:=][^\S\r\n]*+)"
                                   R"((?:[A-Za-z][A-Za-z0-9-]*+[^\S\r\n]++)?+([^\s,;"}\\]++))"),
      kIgnoreCase);
  static const QRegularExpression cookie(
      wordStart() + QStringLiteral(R"((?:Set-)?Cookie[^\S\r\n]*+:[^\S\r\n]*+)"
                                   R"(((?:[^\r\n\\]|\\(?![nrt]))++))"),
      kIgnoreCase);
  matchedSpans(t, wireGuardKey, 1, spans);
  matchedSpans(t, authorization, 1, spans);
  matchedSpans(t, cookie, 1, spans);
}

// Where the string whose content starts at `from` ends: at its closing `quote` not escaped by
// a backslash, or at the end of the line or text when it has none.
qsizetype stringEnd(QStringView t, qsizetype from, QChar quote) {
  for (qsizetype i = from; i < t.size(); ++i) {
    if (isLineBreak(t[i]) || t[i] == quote) return i;
    if (t[i] == u'\\' && i + 1 < t.size() && !isLineBreak(t[i + 1])) ++i;
  }
  return t.size();
}

// Where the list or object that opens at `from` closes (after its bracket), strings in it read
// as strings; one never closed ends at the end of its first line. `budget` is what the reads of
// one text may still take: once spent, a value ends at its line, so that many values that never
// close cost no more than one line each.
// `depth` is that of `from` in lists and objects whose end is sought (1: the one `from` is in).
qsizetype structureEnd(QStringView t, qsizetype from, qsizetype& budget, bool* closed = nullptr,
                       qsizetype depth = 0) {
  const qsizetype limit = budget > 0 ? std::min(t.size(), from + budget) : lineEnd(t, from);
  qsizetype i = from;
  for (; i < limit; ++i) {
    const QChar c = t[i];
    if (c == u'"' || c == u'\'') {
      i = stringEnd(t, i + 1, c);
      if (i == t.size() || isLineBreak(t[i])) break;
    } else if (c == u'[' || c == u'{') {
      ++depth;
    } else if ((c == u']' || c == u'}') && --depth == 0) {
      budget -= i + 1 - from;
      if (closed) *closed = true;
      return i + 1;
    }
  }
  budget -= i - from;
  return lineEnd(t, from);
}

// A name written bare (`password: ...`, `token=...`) is a secret one when it is a secret word
// or ends in one after "_": words in prose that merely contain one (tokens, bypass) are not.
// Authorization has its own rule, which keeps the scheme.
bool isBareSecretName(QStringView name) {
  static const QStringView kWords[] = {
      u"pass",          u"passwd",      u"psk",        u"uuid",           u"auth",
      u"auth_str",      u"token",       u"credential", u"secret",         u"password",
      u"passphrase",    u"private_key", u"privatekey", u"pre_shared_key", u"presharedkey",
      u"preshared_key", u"api_key",     u"apikey",
  };
  QString n = name.toString().toLower();
  n.replace(u'-', u'_').replace(u'.', u'_');
  for (const QStringView word : kWords) {
    if (n == word || (n.endsWith(word) && n[n.size() - word.size() - 1] == u'_')) return true;
  }
  return false;
}

struct Value {
  qsizetype start;
  qsizetype end;
};

bool opensStructure(QStringView t, qsizetype at) {
  return at < t.size() && (t[at] == u'[' || t[at] == u'{');
}

// The value that starts at `at`: a quoted text without its quotes, a list or object whole, or a
// word (key material for a key's name, else up to a blank, quote or separator).
Value valueAt(QStringView t, qsizetype at, bool bare, bool keyName, qsizetype& budget) {
  if (at >= t.size()) return {at, at};
  const QChar c = t[at];
  if (c == u'"' || c == u'\'') return {at + 1, stringEnd(t, at + 1, c)};
  if (opensStructure(t, at)) return {at, structureEnd(t, at, budget)};
  qsizetype end = at;
  const auto endsWord = [&](QChar x) {
    if (keyName) return !(x.isLetterOrNumber() || QStringView(u"+/=._-").contains(x));
    return x.isSpace() || QStringView(bare ? u"\"',;}&" : u"\"',;}]").contains(x);
  };
  while (end < t.size() && !endsWord(t[end])) ++end;
  return {at, end};
}

// The values of secret-named members and settings: JSON (`"name": value`), Python
// (`'name': value`), YAML and query or header style (`name: value`, `name=value`); also the
// `id` of the users of a VLESS or VMess server in an Xray document and of a VMess link's payload
// (after its "add"). A form writes a blank as "+",
// so "+" counts as a blank before the separator.
void namedValues(QStringView t, std::vector<Span>& spans) {
  static const QRegularExpression member(QStringLiteral(
      R"((?<![A-Za-z0-9_.\\-])(["']?+)([A-Za-z_][A-Za-z0-9_.-]{0,100}+)\1([\s+]*+)[:=]((?:\s|\+(?=[\s+"'[{]))*+))"));
  // A users list is short; how far its ids are looked for when it does not close sooner.
  constexpr qsizetype kUsersReach = 4096;
  qsizetype budget = 2 * t.size() + 4096;
  qsizetype at = 0;
  qsizetype usersEnd = -1;  // the end of the users list being read, if any
  qsizetype vmessEnd = -1;  // the end of the VMess payload being read, if any
  for (;;) {
    const auto m = member.match(t, at, QRegularExpression::NormalMatch, kAlreadyChecked);
    if (!m.hasMatch()) return;
    at = m.capturedEnd();
    const QStringView name = m.capturedView(2);
    const bool bare = m.capturedLength(1) == 0;
    if (bare && (m.capturedView(3).contains(u'\n') || m.capturedView(4).contains(u'\n'))) continue;
    const bool structured = opensStructure(t, at);
    if (structured && at >= usersEnd && name.compare(u"users", Qt::CaseInsensitive) == 0) {
      qsizetype reach = kUsersReach;
      bool closed = false;
      usersEnd = structureEnd(t.first(std::min(t.size(), at + kUsersReach)), at, reach, &closed);
      // One not closed within reach (cut off, or long) may hold ids anywhere after it.
      if (!closed) usersEnd = t.size();
      continue;
    }
    // The object a VMess link's payload is, from its server's "add" on.
    if (!bare && name == u"add" && at >= vmessEnd) {
      vmessEnd = structureEnd(t, at, budget, nullptr, 1);
      continue;
    }
    const bool userId =
        (at < usersEnd || at < vmessEnd) && name.compare(u"id", Qt::CaseInsensitive) == 0;
    const bool secret =
        userId || (bare && !structured ? isBareSecretName(name) : isSecretName(name));
    if (!secret || (bare && name.endsWith(u"authorization", Qt::CaseInsensitive))) continue;
    const bool keyName = bare && name.contains(u"key", Qt::CaseInsensitive);
    const Value value = valueAt(t, at, bare, keyName, budget);
    if (value.end == value.start) continue;
    spans.push_back({value.start, value.end});
    at = value.end;
  }
}

// An escape begins at `i`: a backslash, a percent escape or a character reference.
bool escapeAt(QStringView t, qsizetype i) {
  const QChar c = t[i];
  if (i + 1 == t.size()) return false;
  if (c == u'\\') return !isLineBreak(t[i + 1]);
  if (c == u'%') return i + 2 < t.size() && hexValue(t[i + 1]) >= 0 && hexValue(t[i + 2]) >= 0;
  return c == u'&' && (t[i + 1] == u'#' || t[i + 1].isLetter());
}

// What escapes no view undid may hide: each quoted text holding one goes whole, and outside
// quotes the run of characters up to a blank around one.
void unreadStretches(QStringView t, std::vector<Span>& spans) {
  for (qsizetype i = 0; i < t.size();) {
    const QChar c = t[i];
    if (c == u'"' || c == u'\'') {
      const qsizetype end = stringEnd(t, i + 1, c);
      for (qsizetype j = i + 1; j < end; ++j) {
        if (escapeAt(t, j)) {
          spans.push_back({i + 1, end});
          break;
        }
      }
      i = end + 1;
    } else if (escapeAt(t, i)) {
      qsizetype start = i;
      while (start > 0 && !t[start - 1].isSpace()) --start;
      while (i < t.size() && !t[i].isSpace()) ++i;
      spans.push_back({start, i});
    } else {
      ++i;
    }
  }
}

// The stretches of the view to redact, in the view's own positions.
std::vector<Span> secretSpans(const View& view) {
  const QStringView t = view.text;
  std::vector<Span> spans;
  if (view.unread) unreadStretches(t, spans);
  keyBlocks(t, spans);
  credentialBlocks(t, spans);
  shareLinks(t, spans);
  // The text's own URLs are shortened after redaction.
  if (view.depth > 0) urlParts(t, spans);
  keyLinesAndHeaders(t, spans);
  namedValues(t, spans);
  return spans;
}

}  // namespace

QString redactedText(const QString& text) {
  // A lone surrogate becomes a replacement character: the searches below rely on valid text.
  const QString valid = QStringView(text).isValidUtf16() ? text : QString::fromUtf8(text.toUtf8());
  std::vector<Span> spans;
  for (const View& view : viewsOf(valid)) {
    for (const Span& s : secretSpans(view)) {
      if (s.end > s.start) spans.push_back({view.startOf(s.start), view.startOf(s.end)});
    }
  }
  if (spans.empty()) return withUrlsRedacted(valid);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  QString out;
  out.reserve(valid.size());
  qsizetype copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    const qsizetype start = spans[i].start;
    qsizetype end = spans[i].end;
    for (++i; i < spans.size() && spans[i].start <= end; ++i) end = std::max(end, spans[i].end);
    out += QStringView(valid).sliced(copied, start - copied);
    out += kRedactedMark;
    copied = end;
  }
  out += QStringView(valid).sliced(copied);
  return withUrlsRedacted(out);
}

}  // namespace common
