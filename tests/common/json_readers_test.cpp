// The two text rules of the lenient JSON readers, and the readers built on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "common/json_readers.h"

namespace {

TEST(JsonTextRulesTest, TextOrJsonAndScalarTextDifferOnlyWhereTheyShould) {
  struct Case {
    const char* json;
    const char* textOrJson;
    const char* scalarText;
  };
  const Case cases[] = {
      {R"("plain")", "plain", "plain"},
      {R"(" padded ")", " padded ", " padded "},
      {R"("")", "", ""},
      {R"("\u00e9t\u00e9")", "\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"443", "443", "443"},
      {"-17", "-17", "-17"},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {"443.0", "443.0", "443.0"},
      {"0.1", "0.1", "0.1"},
      {"1e300", "1e+300", "1e+300"},
      {"true", "true", "true"},
      {"false", "false", "false"},
      // Only the compact-JSON rule gives null and containers a text.
      {"null", "null", ""},
      {"[1, \"a\"]", R"([1,"a"])", ""},
      {R"({"a": {"b": 1}})", R"({"a":{"b":1}})", ""},
      {"[]", "[]", ""},
      {"{}", "{}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = common::parseJson(QByteArray(c.json));
    EXPECT_EQ(common::textOrJson(value), QString::fromUtf8(c.textOrJson));
    EXPECT_EQ(common::scalarText(value), QString::fromUtf8(c.scalarText));
  }
}

TEST(JsonReadersTest, PointerReadersUseTheCompactJsonRule) {
  const Json object = common::parseJson(QByteArray(
      R"({"name":" n ","list":[1],"nil":null,"port":"0x1bb","big":18446744073709551615,"real":3.0})"));
  EXPECT_EQ(common::memberText(object, "name"), QStringLiteral(" n "));
  EXPECT_EQ(common::memberText(object, "list"), QStringLiteral("[1]"));
  EXPECT_EQ(common::memberText(object, "nil"), QString());
  EXPECT_EQ(common::memberText(object, "absent"), QString());
  ASSERT_NE(common::member(object, "nil"), nullptr);
  EXPECT_TRUE(common::member(object, "nil")->is_null());
  EXPECT_EQ(common::member(Json::array(), "name"), nullptr);
  EXPECT_EQ(common::memberInteger(object, "port"), 443);
  EXPECT_EQ(common::memberInteger(object, "big"), std::nullopt);
  EXPECT_EQ(common::memberInteger(object, "real"), std::nullopt);
  EXPECT_EQ(common::memberInteger(object, "absent"), std::nullopt);
}

TEST(JsonReadersTest, ReferenceReadersUseTheScalarRule) {
  const Json object = common::parseJson(QByteArray(
      R"({"name":" n ","list":[1],"blank":"  ","flag":" TRUE ","zero":0,"count":"12","real":"3.0"})"));
  EXPECT_EQ(common::readString(object, "name"), QStringLiteral("n"));
  EXPECT_EQ(common::readString(object, "list"), std::nullopt);
  EXPECT_EQ(common::readString(object, "blank"), std::nullopt);
  EXPECT_EQ(common::readBool(object, "flag"), true);
  EXPECT_EQ(common::readBool(object, "zero"), false);
  EXPECT_EQ(common::readBool(object, "list"), std::nullopt);
  EXPECT_EQ(common::readInt(object, "count"), 12);
  EXPECT_EQ(common::readInt(object, "real"), std::nullopt);
  EXPECT_TRUE(common::field(object, "absent").is_null());
  const Json list = Json::array({object});
  EXPECT_TRUE(common::field(list, "name").is_null());
}

}  // namespace
