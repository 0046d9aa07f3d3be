// What the sanitizer does to diagnostic text: each redaction rule by table, the rules together,
// large logs, and the size cap that keeps the newest text.
#include "app/api/issue_reports/issue_report_sanitizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

struct Case {
  const char* name;
  const char* input;
  const char* output;
};

void expectAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(IssueReportSanitizer::sanitize(QString::fromUtf8(c->input)).toStdString(), c->output);
  }
}

TEST(IssueReportSanitizerTest, AuthorizationHeaders) {
  const Case kCases[] = {
      {"header line", "Authorization: Bearer eyJhbGciOi.x-y_z", "Authorization: Bearer [redacted]"},
      {"any letter case, equals sign", "authorization = BEARER abc",
       "authorization = BEARER [redacted]"},
      {"tab and line break after Bearer", "Authorization:Bearer\t\nshort",
       "Authorization:Bearer\t\n[redacted]"},
      {"credential ends at a comma", "Authorization: Bearer tok,next=1",
       "Authorization: Bearer [redacted],next=1"},
      {"credential ends at a quote or brace", R"({"h":"Authorization: Bearer abc"})",
       R"({"h":"Authorization: Bearer [redacted]"})"},
      {"other schemes keep the scheme", "Authorization: Basic dXNlcjpwYXNz",
       "Authorization: Basic [redacted]"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, BareBearerTokens) {
  const Case kCases[] = {
      {"11 characters stay", "sent Bearer abcdefghijk now", "sent Bearer abcdefghijk now"},
      {"12 characters go", "sent Bearer abcdefghijkl now", "sent Bearer [redacted] now"},
      {"all allowed characters, as many as follow", "bearer aZ09._~+/=-aZ09._~+/=-!rest",
       "bearer [redacted]!rest"},
      {"needs white space after Bearer", "Bearer:abcdefghijklmnop", "Bearer:abcdefghijklmnop"},
      {"a token of digits is a token before it is a card number", "Bearer 4111111111111111",
       "Bearer [redacted]"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, TokenLikeValues) {
  const Case kCases[] = {
      {"JSON member keeps key, quotes and colon", R"({"access_token": "abc.def", "n": 1})",
       R"({"access_token": "[redacted]", "n": 1})"},
      {"single quotes", "{'refresh_token':'r1'}", "{'refresh_token':'[redacted]'}"},
      {"device credential header", "X-Device-Credential: dc-123 next",
       "X-Device-Credential: [redacted] next"},
      {"name ending a longer word", "csrf_token=zz;other", "csrf_token=[redacted];other"},
      {"connection authorization token", "connection_authorization_token = q",
       "connection_authorization_token = [redacted]"},
      {"query parameter", "GET /x?auth_token=abc&y=1", "GET /x?auth_token=[redacted]"},
      {"letter case ignored", "TOKEN=Secret}", "TOKEN=[redacted]}"},
      {"a name without separator stays", "tokens: 5 token count", "tokens: 5 token count"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, PrivateKeys) {
  const Case kCases[] = {
      {"WireGuard line",
       "PrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "PrivateKey = [redacted]"},
      {"JSON member", R"({"private_key":"a/b+c="})", R"({"private_key":"[redacted]"})"},
      {"client key", "client_private_key: k.1_2-3", "client_private_key: [redacted]"},
      {"value stops at other characters", "private_key=abc!def", "private_key=[redacted]!def"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, Passwords) {
  const Case kCases[] = {
      {"key=value", "password=hunter2 user=me", "password=[redacted] user=me"},
      {"any case of the name", "PassWord=Hunter2", "PassWord=[redacted]"},
      {"a quoted value to its closing quote", R"({"pass":"p@ss w"})", R"({"pass":"[redacted]"})"},
      {"up to a semicolon", "user_pass=a;b", "user_pass=[redacted];b"},
      {"up to a closing brace", "{runtime_password: xyz}", "{runtime_password: [redacted]}"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, QuotedValuesAreRedactedToTheirClosingQuote) {
  const Case kCases[] = {
      {"blanks inside", R"(password="open SESAME now" next)", R"(password="[redacted]" next)"},
      {"an escaped quote inside", R"({"password":"ab\"SECRET"})", R"({"password":"[redacted]"})"},
      {"an escaped backslash before the closing quote", R"(pass="ab\\" n=1)",
       R"(pass="[redacted]" n=1)"},
      {"double quotes inside single ones", R"(user_pass='say "hi" now')",
       "user_pass='[redacted]'"},
      {"a token with blanks, separator with blanks", R"(token : "a b c", n)",
       R"(token : "[redacted]", n)"},
      {"never closed: to the end of the line", "password=\"open SESAME\nnext line",
       "password=\"[redacted]\nnext line"},
      {"an empty value stays", R"(password="" n)", R"(password="" n)"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

// Long runs of white space or line breaks where a rule's name or tag stands: every later
// secret is still redacted, whatever comes before it.
TEST(IssueReportSanitizerTest, LongRunsSwitchNoRuleOff) {
  const struct {
    const char* name;
    QString run;
  } kRuns[] = {
      {"8,000 blanks after password", QStringLiteral("password") + QString(8000, u' ')},
      {"4,000 tab and line-feed pairs after password",
       QStringLiteral("password") + QStringLiteral("\t\n").repeated(4000)},
      {"blanks after a quote after password",
       QStringLiteral("password'") + QString(8000, u' ') + u'\''},
      {"8,000 blanks after token", QStringLiteral("access_token") + QString(8000, u' ')},
      {"8,000 blanks after private_key", QStringLiteral("private_key") + QString(8000, u' ')},
  };
  const QString secrets = QStringLiteral(
      "password=SECRET-1 access_token=SECRET-2 private_key=SECRET-3\n"
      "Authorization: Bearer SECRET-4\n<auth-user-pass>\nann\nSECRET-5\n</auth-user-pass>\n");
  for (const auto& c : kRuns) {
    SCOPED_TRACE(c.name);
    const QString out = IssueReportSanitizer::sanitize(c.run + u'x' + u'\n' + secrets);
    EXPECT_THAT(out.toStdString(), Not(HasSubstr("SECRET"))) << out.right(200).toStdString();
    EXPECT_THAT(out.toStdString(), EndsWith("password=[redacted] access_token=[redacted] "
                                            "private_key=[redacted]\nAuthorization: Bearer "
                                            "[redacted]\n<auth-user-pass>\nann\n[redacted]\n"
                                            "</auth-user-pass>\n"));
  }
  // A credentials block whose user line is an empty one among many line breaks.
  for (const QString& breaks : {QString(8000, u'\n'), QStringLiteral("\r\n \n").repeated(3000)}) {
    const QString lead = QStringLiteral("<auth-user-pass>") + breaks;
    EXPECT_EQ(IssueReportSanitizer::sanitize(lead + QStringLiteral("pw\n")),
              lead + QStringLiteral("[redacted]\n"));
  }
}

// Shapes that the log writer keeps out of the diagnostics log; text from the engine or the
// backend reaches a report without passing it.
TEST(IssueReportSanitizerTest, WhatTheLogWriterRedactsIsRedactedToo) {
  const Case kCases[] = {
      {"WireGuard preshared key", "PresharedKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYU=",
       "PresharedKey = [redacted]"},
      {"sing-box preshared key", R"({"type":"wireguard","pre_shared_key":"yAnz5TF+lX="})",
       R"({"type":"wireguard","pre_shared_key":"[redacted]"})"},
      {"a WireGuard configuration held as a JSON string",
       R"({"config":"[Interface]\nPrivateKey = yAnz5TF+lX=\n[Peer]\nPresharedKey = yAnz5TF+lXXJ=\n"})",
       R"({"config":"[Interface]\nPrivateKey = [redacted]\n[Peer]\nPresharedKey = [redacted]\n"})"},
      {"a tab escaped before a preshared key", R"(peer:\tPresharedKey=yAnz5TF+lX=)",
       R"(peer:\tPresharedKey=[redacted])"},
      {"OpenVPN inline key",
       "ca ok\n<key>\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----\n"
       "</key>\nverb 3",
       "ca ok\n<key>[redacted]</key>\nverb 3"},
      {"OpenVPN inline static key, letter case of the tag",
       "<TLS-Crypt>\n-----BEGIN OpenVPN Static key V1-----\n6acef03f\n</TLS-Crypt>",
       "<TLS-Crypt>[redacted]</TLS-Crypt>"},
      {"a key block cut off ends the text", "<secret>\n6acef03f62675b4b", "<secret>[redacted]"},
      {"VLESS link",
       "import vless://0b7f9f3e-8f2a-4c1e-9a55-3c2d1e0f4a6b@de.example:443?security=reality"
       "&pbk=AbC#Frankfurt done",
       "import vless://[redacted] done"},
      {"Trojan link in JSON", R"({"link":"trojan://s3cret-pass@nl.example:443#NL"})",
       R"({"link":"trojan://[redacted]"})"},
      {"a VMess link on a line of a JSON string",
       R"({"saved":"de\nvmess://eyJpZCI6IjBiN2Y5ZjNlLThmMiJ9"})",
       R"({"saved":"de\nvmess://[redacted]"})"},
      {"sing-box uuid", R"({"type":"vless","uuid":"0b7f9f3e-8f2a-4c1e-9a55-3c2d1e0f4a6b"})",
       R"({"type":"vless","uuid":"[redacted]"})"},
      {"URL user information", "GET https://ann:pw@api.example.test/v1/me?k=1 failed",
       "GET https://api.example.test/v1/me failed"},
      {"Authorization Basic", "Authorization: Basic dXNlcjpwYXNz\nnext",
       "Authorization: Basic [redacted]\nnext"},
      {"Cookie header", "Cookie: session=abc123; theme=dark\nnext", "Cookie: [redacted]\nnext"},
      {"Set-Cookie header", "set-cookie: sid=abc; Path=/", "set-cookie: [redacted]"},
      {"request headers held as a JSON string",
       R"({"headers":"Host: a.test\r\nAuthorization: Basic dXNlcjpwYXNz\r\nCookie: sid=abc 1\r\nAccept: */*"})",
       R"({"headers":"Host: a.test\r\nAuthorization: Basic [redacted]\r\nCookie: [redacted]\r\nAccept: */*"})"},
      {"a tab escaped before a bearer token", R"(sent:\tauthorization=Bearer eyJhbGciOi.x)",
       R"(sent:\tauthorization=Bearer [redacted])"},
      {"escaped JSON", R"(engine: "{\"password\":\"hunter 2\",\"n\":1}")",
       R"(engine: "{\"password\":\"[redacted]\",\"n\":1}")"},
      {"escaped JSON with an escaped quote inside", R"({\"psk\":\"a\\\"b c\"})",
       R"({\"psk\":\"[redacted]\"})"},
      {"URL-encoded", "body=user%3Dann%26password%3Dhunter2%26remember%3D1",
       "body=user%3Dann%26password%3D[redacted]%26remember%3D1"},
      {"a secret-named number", R"({"pin_password": 123456, "n": 2})",
       R"({"pin_password": [redacted], "n": 2})"},
      {"ordinary text stays", "Connected to de-fra-1 (10.8.0.2/32) in 120 ms, load 42%",
       "Connected to de-fra-1 (10.8.0.2/32) in 120 ms, load 42%"},
      {"ordinary JSON stays", R"({"stage":"connected","profile_id":"de-1"})",
       R"({"stage":"connected","profile_id":"de-1"})"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

// The account name is no business of a report: the home folder where it starts a path is "~".
class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = qgetenv("HOME");
    qputenv("HOME", "/home/ann.lee");
    ASSERT_EQ(QDir::homePath(), QStringLiteral("/home/ann.lee"));
  }
  void TearDown() override { qputenv("HOME", saved_); }

 private:
  QByteArray saved_;
};

TEST_F(HomeFolderTest, TheHomeFolderIsWrittenAsTilde) {
  const Case kCases[] = {
      {"a path in it", "[INFO] read /home/ann.lee/.config/marlune/prefs.json failed",
       "[INFO] read ~/.config/marlune/prefs.json failed"},
      {"the folder itself, quoted", R"(cwd "/home/ann.lee")", R"(cwd "~")"},
      {"twice on a line", "/home/ann.lee/a -> /home/ann.lee/b", "~/a -> ~/b"},
      {"a file URL", "open file:///home/ann.lee/x.log", "open file://~/x.log"},
      {"a longer folder name stays", "/home/ann.leeds/x", "/home/ann.leeds/x"},
      {"inside another path stays", "/srv/home/ann.lee/x", "/srv/home/ann.lee/x"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, InlineCredentialBlocks) {
  const Case kCases[] = {
      {"only the password line", "<auth-user-pass>\nalice\ns3cret\n</auth-user-pass>",
       "<auth-user-pass>\nalice\n[redacted]\n</auth-user-pass>"},
      {"CRLF line ends and blanks after the tag",
       "<AUTH-USER-PASS>  \r\nbob\r\np w d\r\n</auth-user-pass>",
       "<AUTH-USER-PASS>  \r\nbob\r\n[redacted]\r\n</auth-user-pass>"},
      {"empty user name line", "<auth-user-pass>\n\npw\n", "<auth-user-pass>\n\n[redacted]\n"},
      {"blank lines before the user name", "<auth-user-pass>\n\n \nann\npw\n",
       "<auth-user-pass>\n\n \nann\n[redacted]\n"},
      // White space of the rules is Unicode white space: the rule itself must take this one.
      {"a no-break space after the tag", "<auth-user-pass>\xC2\xA0\nann\nPw-Nbsp7\n",
       "<auth-user-pass>\xC2\xA0\nann\n[redacted]\n"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

// A credentials block held in a JSON string has its lines joined by "\n"; it is the same block.
TEST(IssueReportSanitizerTest, InlineCredentialBlocksInsideJsonStrings) {
  const Case kCases[] = {
      {"an OpenVPN profile in a JSON member",
       R"({"config":"client\n<auth-user-pass>\nann\nPw-0v3n\n</auth-user-pass>\nverb 3"})",
       R"({"config":"client\n<auth-user-pass>\nann\n[redacted]\n</auth-user-pass>\nverb 3"})"},
      {"CRLF line ends, escaped once more",
       R"({"m":"{\"c\":\"<auth-user-pass>\r\nbob\r\nPw-0v3n\r\n\"}"})",
       R"({"m":"{\"c\":\"<auth-user-pass>\r\nbob\r\n[redacted]\r\n\"}"})"},
      {"an empty user line before the closing tag",
       "<auth-user-pass>\n\nPw-0v3n\n</auth-user-pass>",
       "<auth-user-pass>\n\n[redacted]\n</auth-user-pass>"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

// The names of the key and password rules are whole words: a longer word ending in one is some
// other setting. Only the token rule takes names that end a longer word.
TEST(IssueReportSanitizerTest, NameRulesMatchWholeWords) {
  const Case kCases[] = {
      {"bypass", "bypass: lan, bypass=on", "bypass: lan, bypass=on"},
      {"compass, in single quotes", "{'compass': 'north'}", "{'compass': 'north'}"},
      {"a longer name ending in PrivateKey", "SheetPrivateKey=abc", "SheetPrivateKey=abc"},
      {"the words themselves", "pass=a1 Password: b2 user_pass=c3 private_key=d4",
       "pass=[redacted] Password: [redacted] user_pass=[redacted] private_key=[redacted]"},
      {"after an escaped line break", R"({"h":"x\npass=a1"})", R"({"h":"x\npass=[redacted]"})"},
      {"a token name may end a longer word", "csrf_token=zz", "csrf_token=[redacted]"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, CardLikeNumbers) {
  const Case kCases[] = {
      {"four groups of four", "card 4111 1111 1111 1111 ok", "card [redacted-card] ok"},
      {"hyphens", "4111-1111-1111-1111", "[redacted-card]"},
      {"13 digits alone (epoch ms)", "at 1765864800123 ms", "at [redacted-card] ms"},
      {"19 digits", "1234567890123456789", "[redacted-card]"},
      {"12 digits stay", "id 123456789012", "id 123456789012"},
      {"20 digits without separators stay", "12345678901234567890", "12345678901234567890"},
      {"separators after the last digit stay", "4111 1111 1111 1111 - x", "[redacted-card] - x"},
      {"not inside a word", "x1234567890123 _1234567890123", "x1234567890123 _1234567890123"},
  };
  expectAll(std::begin(kCases), std::end(kCases));
}

TEST(IssueReportSanitizerTest, RulesWorkTogetherAndTwiceIsOnce) {
  const QString log = QStringLiteral(
      "2026-01-01T00:00:00.000+01:00 [INFO] POST /issue-reports\n"
      "Authorization: Bearer abcdefghijklmnopqrstuvwxyz\n"
      "{\"access_token\":\"t\",\"password\":\"p\",\"PrivateKey\":\"k=\"}\n"
      "ordinary line with 42 items\n");
  const QString once = IssueReportSanitizer::sanitize(log);
  EXPECT_EQ(once.toStdString(),
            "2026-01-01T00:00:00.000+01:00 [INFO] POST /issue-reports\n"
            "Authorization: Bearer [redacted]\n"
            "{\"access_token\":\"[redacted]\",\"password\":\"[redacted]\",\"PrivateKey\":\"["
            "redacted]\"}\n"
            "ordinary line with 42 items\n");
  EXPECT_EQ(IssueReportSanitizer::sanitize(once), once);
}

TEST(IssueReportSanitizerTest, SizeCapKeepsTheNewestText) {
  constexpr qsizetype kCap = IssueReportSanitizer::kMaxUtf8Bytes;
  const QString marker = QStringLiteral("[truncated to latest safe diagnostics]\n");
  ASSERT_EQ(marker.toUtf8().size(), 39);

  const QString exact = QString(kCap, u'a');
  EXPECT_EQ(IssueReportSanitizer::sanitize(exact), exact);

  const QString oneMore = QStringLiteral("O") + QString(kCap, u'n');
  const QString capped = IssueReportSanitizer::sanitize(oneMore);
  EXPECT_EQ(capped, marker + QString(kCap - 39, u'n'));
  EXPECT_EQ(capped.toUtf8().size(), kCap);

  // Log lines are in time order: the oldest go, the newest stay.
  QString lines;
  for (int i = 0; lines.size() <= 2 * kCap; ++i) lines += QStringLiteral("line %1\n").arg(i);
  const QString kept = IssueReportSanitizer::sanitize(lines);
  EXPECT_THAT(kept.toStdString(), StartsWith(marker.toStdString()));
  EXPECT_THAT(kept.toStdString(), EndsWith(lines.right(40).toStdString()));
  EXPECT_THAT(kept.toStdString(), Not(HasSubstr("line 0\n")));
}

TEST(IssueReportSanitizerTest, ACharacterCutByTheCapBecomesOneReplacementCharacter) {
  constexpr qsizetype kCap = IssueReportSanitizer::kMaxUtf8Bytes;
  struct CutCase {
    const char* name;
    QString character;
    qsizetype keptBytes;  // of the character, at the start of the kept part
    QString kept;
  };
  const CutCase kCases[] = {
      {"two of the three bytes of a euro sign", QStringLiteral("\u20ac"), 2,
       QStringLiteral("\ufffd")},
      {"one of the two bytes of an e acute", QStringLiteral("\u00e9"), 1, QStringLiteral("\ufffd")},
      {"three of the four bytes of an emoji", QStringLiteral("\U0001F600"), 3,
       QStringLiteral("\ufffd")},
      {"the whole character", QStringLiteral("\u20ac"), 3, QStringLiteral("\u20ac")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString tail = QString(kCap - 39 - c.keptBytes, u'z');
    const QString text = QString(100, u'a') + c.character + tail;
    EXPECT_EQ(IssueReportSanitizer::sanitize(text),
              QStringLiteral("[truncated to latest safe diagnostics]\n") + c.kept + tail);
  }
}

TEST(IssueReportSanitizerTest, LargeLogsAreRedactedThroughout) {
  // Several megabytes (far past the cap) with secrets at the very end, where the kept part is.
  QString log;
  log.reserve(6'000'000);
  while (log.size() < 5'000'000)
    log += QStringLiteral("2026-01-01 [DEBUG] poll stage=connected rx=123 tx=456\n");
  log += QStringLiteral("token=final-secret\nAuthorization: Bearer last-credential\n");
  const QString out = IssueReportSanitizer::sanitize(log);
  EXPECT_THAT(out.toStdString(), EndsWith("token=[redacted]\nAuthorization: Bearer [redacted]\n"));
  EXPECT_THAT(out.toStdString(), Not(HasSubstr("final-secret")));
}

}  // namespace
