// One table per enum gives its names, labels, text forms and lookups.
#include "common/enum_table.h"

#include <gtest/gtest.h>

namespace {

enum class Shade { pale, deep, unlisted };

}  // namespace

template <>
struct EnumTable<Shade> {
  static constexpr std::u16string_view typeName = u"Shade";
  static constexpr EnumEntry<Shade> entries[] = {
      {Shade::pale, u"pale", u"Pale"},
      {Shade::deep, u"deep", u"Deep blue"},
  };
};

namespace {

TEST(EnumTableTest, NamesLabelsTextFormsAndLookupsComeFromTheTable) {
  EXPECT_EQ(name(Shade::deep), "deep");
  EXPECT_EQ(label(Shade::deep), "Deep blue");
  EXPECT_EQ(toString(Shade::pale), "Shade.pale");
  EXPECT_EQ(enumFromName<Shade>(u"deep"), Shade::deep);
  // Names are matched exactly.
  EXPECT_EQ(enumFromName<Shade>(u"Deep"), std::nullopt);
  EXPECT_EQ(enumFromName<Shade>(u""), std::nullopt);
  // A value the table leaves out has no name rather than a wrong one.
  EXPECT_EQ(name(Shade::unlisted), "");
  constexpr auto values = allValues<Shade>();
  static_assert(values.size() == 2 && values[1] == Shade::deep);
}

}  // namespace
