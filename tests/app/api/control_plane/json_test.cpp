// The lenient readers: numbers as texts, integers versus reals, blank texts, the data envelope.
#include "app/api/control_plane/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

namespace cp = control_plane;

namespace {

// Every case reads the member "v" of {"v": value}; a null Json value means "key absent".
Json holding(const Json& value) {
  // A discarded value builds an object without "v", so the reader sees the key missing, while a
  // JSON null is stored as "v": null and tests the explicit-null path.
  if (value.is_discarded()) return Json::object();
  return Json{{"v", value}};
}

// The discarded kind is the marker `holding` recognises; null cannot serve as the marker because
// the null rows must reach the reader as a present key.
const Json kAbsent = Json(Json::value_t::discarded);

TEST(ControlPlaneJsonTest, ReadStringGivesTrimmedTextFormOrNothing) {
  struct Case {
    const char* name;
    Json value;
    std::optional<QString> expected;
  };
  // Reals keep their decimal form (12.0 gives "12.0", not "12"), booleans become words, and an
  // empty or blank text counts as no value.
  const Case cases[] = {
      {"text", "de-1", QStringLiteral("de-1")},
      {"text with blanks", "  7  ", QStringLiteral("7")},
      {"integer", 42, QStringLiteral("42")},
      {"negative integer", -3, QStringLiteral("-3")},
      {"whole real keeps one decimal place", 12.0, QStringLiteral("12.0")},
      {"real", 1.5, QStringLiteral("1.5")},
      {"true", true, QStringLiteral("true")},
      {"false", false, QStringLiteral("false")},
      {"empty text", "", std::nullopt},
      {"blank text", " \t\n ", std::nullopt},
      {"null", nullptr, std::nullopt},
      {"absent", kAbsent, std::nullopt},
      // An object or a list is never a name.
      {"object", Json{{"name", "x"}}, std::nullopt},
      {"list", Json::array({"x"}), std::nullopt},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the row's name to any failure, so one loop still reports which case broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::readString(holding(c.value), "v"), c.expected);
  }
}

TEST(ControlPlaneJsonTest, ReadIntTakesIntegersAndIntegerTextsOnly) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::int64_t> expected;
  };
  // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so this row shows the integer
  // is read without passing through a real. 18446744073709551615 is the largest unsigned 64-bit
  // value and does not fit in int64, so it yields nothing. A whole real such as 15.0 is refused,
  // so the JSON kind decides, not the numeric value.
  const Case cases[] = {
      {"integer", 15, 15},
      {"text", "15", 15},
      {"negative text with blanks", "  -3 ", -3},
      {"plus sign", "+8", 8},
      {"hexadecimal text", "0x1F", 31},
      {"large integer", 9007199254740993LL, 9007199254740993LL},
      {"unsigned beyond 64-bit signed", Json(18446744073709551615ULL), std::nullopt},
      {"whole real", 15.0, std::nullopt},
      {"real text", "15.5", std::nullopt},
      {"whole real text", "3.0", std::nullopt},
      {"true", true, std::nullopt},
      {"word", "seven", std::nullopt},
      {"empty text", "", std::nullopt},
      {"null", nullptr, std::nullopt},
      {"absent", kAbsent, std::nullopt},
      {"list", Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::readInt(holding(c.value), "v"), c.expected);
  }
}

TEST(ControlPlaneJsonTest, ReadBoolTakesBooleansAndTheirTextForms) {
  struct Case {
    const char* name;
    Json value;
    std::optional<bool> expected;
  };
  // Only 1 and 0 count as number booleans; 2 and the real 1.0 are refused. Texts are trimmed and
  // matched case-insensitively, and words other than true and false (such as "yes") are refused.
  const Case cases[] = {
      {"true", true, true},
      {"false", false, false},
      {"upper-case text with a blank", "TRUE ", true},
      {"text false", "False", false},
      {"number 1", 1, true},
      {"number 0", 0, false},
      {"text 1", "1", true},
      {"text 0", " 0", false},
      {"real 1.0", 1.0, std::nullopt},
      {"number 2", 2, std::nullopt},
      {"yes", "yes", std::nullopt},
      {"null", nullptr, std::nullopt},
      {"absent", kAbsent, std::nullopt},
      {"object", Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::readBool(holding(c.value), "v"), c.expected);
  }
}

TEST(ControlPlaneJsonTest, ReadDateTimeGivesTheInstantInUtc) {
  // All accepted rows name this one instant: 12:30:00.250 at +02:00 minus two hours gives
  // 10:30:00.250 UTC.
  const QDateTime expected(QDate(2026, 3, 1), QTime(10, 30, 0, 250), QTimeZone::utc());
  struct Case {
    const char* name;
    Json value;
    std::optional<QDateTime> expected;
  };
  // Only texts are parsed; an epoch number and the impossible date of 30 February both give
  // nothing.
  const Case cases[] = {
      {"UTC", "2026-03-01T10:30:00.250Z", expected},
      {"offset", "2026-03-01T12:30:00.250+02:00", expected},
      {"blanks around", "  2026-03-01T10:30:00.250Z ", expected},
      {"blank", "  ", std::nullopt},
      {"not a time", "soon", std::nullopt},
      {"impossible date", "2026-02-30T10:00:00Z", std::nullopt},
      {"number", 1700000000, std::nullopt},
      {"absent", kAbsent, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = cp::readDateTime(holding(c.value), "v");
    // Comparing presence first keeps the dereferences below to rows where both sides hold a value;
    // ASSERT ends the test on a mismatch.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
      // QDateTime equality compares instants, so this separate check requires the result to be
      // expressed in UTC, not just to name the same moment.
      EXPECT_EQ(got->timeSpec(), Qt::UTC);
    }
  }
}

TEST(ControlPlaneJsonTest, ReadersOnANonObjectReadNothing) {
  // For a null, a list, a text or a number, each reader gives nothing and `field` gives a JSON
  // null.
  for (const Json& notAnObject : {Json(nullptr), Json::array({1}), Json("v"), Json(3)}) {
    SCOPED_TRACE(notAnObject.dump());
    EXPECT_EQ(cp::readString(notAnObject, "v"), std::nullopt);
    EXPECT_EQ(cp::readInt(notAnObject, "v"), std::nullopt);
    EXPECT_EQ(cp::readBool(notAnObject, "v"), std::nullopt);
    EXPECT_TRUE(cp::field(notAnObject, "v").is_null());
  }
}

TEST(ControlPlaneJsonTest, DataMapUnwrapsOnlyAnObjectUnderData) {
  const Json wrapped = Json::parse(R"({"data": {"regions": []}, "meta": 1})");
  // Only the object under "data" is returned; sibling members such as "meta" are not part of the
  // result.
  EXPECT_EQ(cp::dataMap(wrapped), Json::parse(R"({"regions": []})"));

  // A list (or anything else) under "data" is not the payload: the object itself is, unchanged
  // and not copied.
  const Json listUnderData = Json::parse(R"({"data": [1, 2], "regions": []})");
  // Comparing addresses shows that the argument itself is returned, not an equal copy.
  EXPECT_EQ(&cp::dataMap(listUnderData), &listUnderData);
  const Json bare = Json::parse(R"({"regions": []})");
  EXPECT_EQ(&cp::dataMap(bare), &bare);
}

TEST(ControlPlaneJsonTest, AsMapAndNullableMapCopyOnlyObjects) {
  const Json object = Json::parse(R"({"a": 1})");
  // `asMap` and `nullableMap` return copies; for a non-object, `asMap` gives an empty object and
  // `nullableMap` gives nullopt.
  EXPECT_EQ(cp::asMap(object), object);
  EXPECT_EQ(cp::asMap(Json::array()), Json::object());
  EXPECT_EQ(cp::asMap(Json("x")), Json::object());
  EXPECT_EQ(cp::asMap(Json()), Json::object());
  EXPECT_EQ(cp::nullableMap(object), object);
  EXPECT_EQ(cp::nullableMap(Json::array()), std::nullopt);
  EXPECT_EQ(cp::nullableMap(Json()), std::nullopt);
  // `asMapRef` hands back the argument itself for an object, and an empty object for anything
  // else.
  EXPECT_EQ(&cp::asMapRef(object), &object);
  const Json list = Json::array({1});
  EXPECT_TRUE(cp::asMapRef(list).empty());
}

TEST(ControlPlaneJsonTest, AsMapListKeepsTheObjectsOfAListOrOfItsDataList) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<Json> expected;
  };
  // Objects are kept in their original order and every other item is dropped. Only a list under
  // "data" is unwrapped; an object under "data" gives an empty result.
  const Case cases[] = {
      {"objects among other items",
       R"([{"a": 1}, 2, "x", null, [3], {"b": 2}])",
       {Json::parse(R"({"a": 1})"), Json::parse(R"({"b": 2})")}},
      {"one object, a number and a text", R"([{"a": 1}, 5, "t"])", {Json::parse(R"({"a": 1})")}},
      {"list under data", R"({"data": [{"a": 1}, 7]})", {Json::parse(R"({"a": 1})")}},
      {"object under data", R"({"data": {"a": 1}})", {}},
      {"object without data", R"({"a": 1})", {}},
      {"text", R"("list")", {}},
      {"null", "null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json value = Json::parse(c.json);
    EXPECT_EQ(cp::asMapList(value), c.expected);
    // The view holds pointers, so each one is dereferenced before comparing it with the copied
    // list.
    const auto view = cp::asMapListView(value);
    ASSERT_EQ(view.size(), c.expected.size());
    for (std::size_t i = 0; i < view.size(); ++i) EXPECT_EQ(*view[i], c.expected[i]);
  }
}

TEST(ControlPlaneJsonTest, ListViewRefersIntoTheDocument) {
  const Json list = Json::parse(R"([{"a": 1}, 2, {"b": 2}])");
  const auto view = cp::asMapListView(list);
  // The number at index 1 is skipped, so view positions 0 and 1 point at list elements 0 and 2.
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[0], &list[0]);
  EXPECT_EQ(view[1], &list[2]);
}

}  // namespace
