// Integer literals, time text, JSON glue and the error text forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_text.h"

using namespace std::chrono_literals;

namespace {

TEST(IntegerLiteralTest, AcceptsSignsHexAndWhiteSpaceAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // The sign is applied before the range check: "0x8000000000000000" is refused, but with a
  // leading minus it reads as INT64_MIN. Leading zeros are allowed, while inner white space,
  // fractions, exponents and repeated signs are refused.
  const Case cases[] = {
      {"42", 42},
      {"  -17 \n", -17},
      {"+8", 8},
      {"0x1F", 31},
      {"-0XfF", -255},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"0x8000000000000000", std::nullopt},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"+0x10", 16},
      {"00012", 12},
      {"\u00a0 12\t", 12},  // Unicode white space around the literal
      {"0x-1", std::nullopt},
      {"0xg", std::nullopt},
      {"x10", std::nullopt},
      {"0x 1", std::nullopt},
      {"- 1", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {"٣", std::nullopt},  // non-ASCII digits are not digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is converted from UTF-8 so that the no-break space reaches the parser as a single
    // white-space character.
    EXPECT_EQ(common::parseIntegerLiteral(QString::fromUtf8(c.text)), c.expected);
  }
}

// The prefix is what simplified() and a cut would give, without copying the whole text.
TEST(SimplifiedPrefixTest, IsTheStartOfTheSimplifiedText) {
  // The texts cover a null string, text that is all white space, runs of spaces inside and at the
  // end, and Unicode spaces, so the limits fall before, on and after a space.
  const QString texts[] = {
      QString(), QStringLiteral("   \n\t "), QStringLiteral("abc"), QStringLiteral("  a  b\n\nc  "),
      QStringLiteral("abcde"), QStringLiteral("abcd e"), QStringLiteral("abcd  "),
      QStringLiteral("ab   cdef"), QStringLiteral("\u00a0x\u2003y\u00a0"),
  };
  for (const QString& text : texts) {
    // 100 is longer than every text, so cut must be false there.
    for (const qsizetype limit : {0, 1, 2, 4, 5, 6, 100}) {
      SCOPED_TRACE(text.toStdString() + " / " + std::to_string(limit));
      const QString whole = text.simplified();
      const common::TextPrefix prefix = common::simplifiedPrefix(text, limit);
      // For "ab   cdef" with limit 4, simplified() gives "ab cdef", so the prefix is "ab c" and
      // cut is true because 7 > 4.
      EXPECT_EQ(prefix.text, whole.left(limit));
      EXPECT_EQ(prefix.cut, whole.size() > limit);
    }
  }
}

TEST(TimeTextTest, WritesUtcWithMillisecondsAndZ) {
  // QTimeZone(3600) is one hour east of UTC, so 05:06:07.008 there is 04:06:07.008 UTC.
  const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 8), QTimeZone(3600));
  // Milliseconds are always written with three digits: 8 ms becomes ".008".
  EXPECT_EQ(common::isoUtcText(t), "2026-03-04T04:06:07.008Z");
}

TEST(TimeTextTest, ReadsLenientlyAndConvertsOffsets) {
  // Most of the cases below denote this same instant, written with other offsets, separators or
  // precision.
  const QDateTime expected(QDate(2026, 3, 4), QTime(4, 6, 7, 8), QTimeZone::utc());
  struct Case {
    const char* text;
    std::optional<QDateTime> expected;
  };
  // Offsets are subtracted: 02:36 at -01:30 is 04:06 UTC. Digits past milliseconds are dropped,
  // not rounded, so ".0089" is still 8 ms. Text without an offset is read as local time and then
  // converted.
  const Case cases[] = {
      {"2026-03-04T04:06:07.008Z", expected},
      {"2026-03-04T05:06:07.008+01:00", expected},
      {"2026-03-04T02:36:07.008-0130", expected},
      {"2026-03-04 04:06:07.008123Z", expected},
      {" 2026-03-04T04:06:07.0089Z ", expected},
      {"2026-03-04T04:06:07Z", QDateTime(QDate(2026, 3, 4), QTime(4, 6, 7), QTimeZone::utc())},
      {"2026-03-04T04:06:07.5Z",
       QDateTime(QDate(2026, 3, 4), QTime(4, 6, 7, 500), QTimeZone::utc())},
      {"2026-03-04T23:30:00-01:00", QDateTime(QDate(2026, 3, 5), QTime(0, 30), QTimeZone::utc())},
      {"2026-03-04T05:06:07.008",
       QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 8), Qt::LocalTime).toUTC()},
      {"2026-03-04", QDateTime(QDate(2026, 3, 4), QTime(0, 0), Qt::LocalTime).toUTC()},
      {"not a time", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-03-04T04:06:07+24:00", std::nullopt},
      {"2026-03-04T04:06:07Z trailing", std::nullopt},
      {"2026-03-04T04:06:60Z", std::nullopt},
      {"2026-13-04T04:06:07Z", std::nullopt},
      {"2026-03-04T25:06:07Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each accepted text must give exactly the expected moment, and each refused one nullopt.
    EXPECT_EQ(common::parseIsoTime(QString::fromUtf8(c.text)), c.expected);
  }
}

TEST(TimeTextTest, WrittenTextReadsBackAsTheSameMoment) {
  // -5 hours: 06:12 there is 11:12 UTC.
  const QDateTime t(QDate(2026, 12, 16), QTime(6, 12, 9, 7), QTimeZone(-5 * 3600));
  const QString text = common::isoUtcText(t);
  EXPECT_EQ(text, "2026-12-16T11:12:09.007Z");
  EXPECT_EQ(common::parseIsoTime(text), t.toUTC());
  // QDateTime equality compares the moment and not the time spec, so UTC is checked on its own.
  EXPECT_TRUE(common::parseIsoTime(text)->timeSpec() == Qt::UTC);
}

TEST(JsonTest, QStringGlueAndParseErrors) {
  // Converting from QString to Json and back keeps non-ASCII text intact.
  Json j = QStringLiteral("grüße");
  EXPECT_EQ(j.get<QString>(), QStringLiteral("grüße"));
  // The keys come out in insertion order, b before a, not sorted.
  EXPECT_EQ(common::jsonText(Json{{"b", 1}, {"a", "x"}}), R"({"b":1,"a":"x"})");
  EXPECT_THROW(common::parseJson(QByteArray("{broken")), FormatError);
  try {
    // The cut-off token text must not appear in the error message; only the parser's description
    // of the error is kept.
    common::parseJson(QByteArray(R"({"token":"secret-abc)"));
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("parse error"));
    EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("secret")));
  }
  // jsonString gives nullopt for a value that is not a string instead of converting 5 to text.
  EXPECT_EQ(common::jsonString(Json(5)), std::nullopt);

  // Builds lists nested depth deep; for example, depth 2 gives "[[]]".
  const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
  // Exactly kMaxJsonDepth levels are accepted and one more is refused; very deep input also fails
  // as FormatError.
  EXPECT_NO_THROW(common::parseJson(nested(common::kMaxJsonDepth)));
  EXPECT_THROW(common::parseJson(nested(common::kMaxJsonDepth + 1)), FormatError);
  EXPECT_THROW(common::parseJson(nested(100000)), FormatError);

  // A number past what a double holds is a format error like any other, never another kind.
  for (const char* text : {"1E400", "[-1e999]", R"({"id":77777777777777777777E777})"}) {
    EXPECT_THROW(common::parseJson(QByteArray(text)), FormatError) << text;
  }
  // A whole number one past the largest unsigned 64-bit value still parses, as a double.
  EXPECT_EQ(common::parseJson(QByteArray("18446744073709551616")).get<double>(),
            18446744073709551616.0);
}

// The reader refuses nesting and reports syntax errors exactly where a parser callback that
// throws at depth kMaxJsonDepth did; it only skips the callback's cost.
TEST(JsonTest, DepthLimitAndErrorsAsWithADepthCallback) {
  // The reference reader: the library's parse with a callback that throws at depth kMaxJsonDepth.
  // Its output or error text is what parseJsonWithDepthLimit must match.
  const auto callbackRead = [](const QByteArray& text) -> std::string {
    try {
      const auto guard = [](int depth, Json::parse_event_t, Json&) {
        if (depth >= common::kMaxJsonDepth) throw FormatError(QStringLiteral("too deep"));
        return true;
      };
      return Json::parse(text.constBegin(), text.constEnd(), guard).dump();
    } catch (const FormatError&) {
      return "depth";
    } catch (const Json::exception& e) {
      return e.what();
    }
  };
  // Both readers turn a depth error into "depth", so depth errors compare only by kind, while
  // every other error must match in its full text, position included.
  const auto read = [](const QByteArray& text) -> std::string {
    try {
      return common::parseJsonWithDepthLimit(text).dump();
    } catch (const FormatError& e) {
      // The depth message names 512 levels.
      EXPECT_STREQ(e.what(), "JSON is nested deeper than 512 levels.");
      return "depth";
    } catch (const Json::exception& e) {
      return e.what();
    }
  };
  const auto open = [](int n, char c) { return QByteArray(n, c); };
  const int kMax = common::kMaxJsonDepth;
  const struct {
    const char* name;
    QByteArray text;
  } kCases[] = {
      {"empty lists at the limit", open(kMax, '[') + open(kMax, ']')},
      {"one list more", open(kMax + 1, '[') + open(kMax + 1, ']')},
      {"a number inside the deepest list", open(kMax - 1, '[') + "1" + open(kMax - 1, ']')},
      {"a number one level deeper", open(kMax, '[') + "1" + open(kMax, ']')},
      {"an empty object at the limit", open(kMax - 1, '[') + "{}" + open(kMax - 1, ']')},
      {"a key one level deeper", open(kMax - 1, '[') + R"({"k":1})" + open(kMax - 1, ']')},
      {"a syntax error before deep nesting", "[1,}" + open(kMax + 5, '[')},
      {"deep nesting before a syntax error", open(kMax + 5, '[') + "}"},
      {"text after the value", R"({"a":[1,2]} x)"},
      {"a cut-off document", R"({"a":[{"b":"c"},{"b":)"},
      {"a number too large", "[1E400]"},
      {"ordinary", R"({"b":[1,2.5,true,null,"x",{"c":{}}],"a":-3})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.text), callbackRead(c.text));
  }
  // A number inside kMax lists counts as one level too many, although kMax empty lists are
  // accepted.
  EXPECT_EQ(read(open(kMax, '[') + "1" + open(kMax, ']')), "depth");
  // The second argument sets the limit: three empty lists pass, but a number inside three lists is
  // over it.
  EXPECT_EQ(common::parseJsonWithDepthLimit(QByteArray("[[[]]]"), 3).dump(), "[[[]]]");
  EXPECT_THROW(common::parseJsonWithDepthLimit(QByteArray("[[[1]]]"), 3), FormatError);
}

// A raw NUL is no end of the text: wherever it stands, the text is no JSON (JSON has no place
// for it outside a string, and inside one it must be escaped), so what follows it is never
// passed on as part of an accepted document.
TEST(JsonTest, RawNulAnywhereIsASyntaxError) {
  // Builds before, a NUL byte, then after; appending the char keeps the NUL inside the byte array.
  const auto withNul = [](const char* before, const char* after) {
    return QByteArray(before) + '\0' + QByteArray(after);
  };
  const struct {
    const char* name;
    QByteArray text;
  } kCases[] = {
      {"after a document, junk behind", withNul(R"({"outbounds":[]})", "{{{ not json")},
      {"after a document, nothing behind", withNul(R"({"a":1})", "")},
      {"after white space that follows a document", withNul("[1] \n", "]")},
      {"after a number", withNul("12", "34")},
      {"after a literal", withNul("true", "")},
      {"before the document", withNul("", "{}")},
      {"alone", withNul("", "")},
      {"between a key and its value", withNul(R"({"a":)", "1}")},
      {"between list elements", withNul("[1,", "2]")},
      {"raw inside a string", withNul(R"({"a":"x)", R"(y"})")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // parseJsonWithDepthLimit lets the library's parse_error through, while parseJson reports the
    // same text as a FormatError.
    EXPECT_THROW(common::parseJsonWithDepthLimit(c.text), Json::parse_error);
    EXPECT_THROW(common::parseJson(c.text), FormatError);
  }
  // Escaped, a NUL is an ordinary character of a text.
  EXPECT_EQ(common::parseJson(QByteArray(R"({"a":"x\u0000y"})"))["a"].get<std::string>(),
            std::string("x\0y", 3));
}

TEST(ErrorTextTest, TextForms) {
  // Whole seconds are written without a fraction.
  EXPECT_STREQ(TimeoutError(45s, QStringLiteral("the tunnel")).what(),
               "TimeoutError after 45s: the tunnel");
  // With an empty message the code serves as the text; otherwise the message replaces it.
  EXPECT_STREQ(PlatformError(QStringLiteral("E1"), QStringLiteral("")).what(), "E1");
  EXPECT_STREQ(PlatformError(QStringLiteral("E1"), QStringLiteral("denied")).what(), "denied");
  EXPECT_STREQ(FormatError(QStringLiteral("bad")).what(), "bad");
  EXPECT_STREQ(StateError(QStringLiteral("closed")).what(), "closed");
  // 1500 ms is written as 1.5s.
  EXPECT_STREQ(TimeoutError(1500ms, QStringLiteral("x")).what(), "TimeoutError after 1.5s: x");
  // A time-out is never mistaken for a network failure by the offline test.
  const QString timeout = TimeoutError(45s, QStringLiteral("response")).text().toLower();
  for (const char* phrase : {"failed host lookup", "connection refused", "connection reset",
                             "connection timed out", "network is unreachable", "handshake"}) {
    EXPECT_FALSE(timeout.contains(QLatin1String(phrase))) << phrase;
  }
  const MissingHandlerError missing(QStringLiteral("connect"), QStringLiteral("vpn_platform"));
  EXPECT_EQ(missing.method(), "connect");
  EXPECT_EQ(missing.channel(), "vpn_platform");
  const PlatformError copy =
      PlatformError(QStringLiteral("E"), QStringLiteral("m"), Json{{"k", 1}});
  // The third constructor argument is kept as JSON details and read back by key.
  EXPECT_EQ(copy.details()["k"], 1);
}

}  // namespace
