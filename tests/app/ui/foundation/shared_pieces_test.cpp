// The shared screen pieces: the country-code rules, the settings row's two arrangements, the flag
// badge's placeholder, the protocol tile's key and taps, and the toggle row.
#include "app/ui/foundation/access_tier_badge.h"
#include "app/ui/foundation/country_flag_badge.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/setting_toggle_row.h"
#include "app/ui/foundation/settings_row.h"
#include "app/ui/foundation/settings_section.h"
#include "app/ui/foundation/theme_choice_chip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/country_code.h"
#include "app/ui/foundation/theme.h"

namespace {

using ui::resolveCountryCode;

struct CodeCase {
  const char* name;
  QString country;
  QString flag;
  std::optional<QString> expected;
};

// The table follows the resolver's order: two regional indicators at the start of the flag text
// decide first, then the trimmed flag text read as a two-letter code, then the country text, and
// anything else gives no code.
TEST(CountryCodeTest, ResolvesFromFlagTextThenCountry) {
  // The two indicator code points named by the first case, built once so later cases can append
  // other code points to them.
  const QString de = QStringLiteral("\U0001F1E9\U0001F1EA");
  const CodeCase cases[] = {
      {"regional indicators D and E", {}, de, QStringLiteral("DE")},
      {"trailing code points are ignored",
       {},
       de + QStringLiteral("\U0001F1FA\u200Dx"),
       QStringLiteral("DE")},
      {"indicators win over the country", QStringLiteral("us"), de, QStringLiteral("DE")},
      {"flag text as a code, trimmed", {}, QStringLiteral(" de "), QStringLiteral("DE")},
      {"three letters fall through to the country", QStringLiteral("us"), QStringLiteral("deu"),
       QStringLiteral("US")},
      {"white flag and Unknown give nothing", QStringLiteral("Unknown"),
       QStringLiteral("\U0001F3F3"), std::nullopt},
      {"indicator then a letter falls through", QStringLiteral("fr"), QStringLiteral("\U0001F1E9x"),
       QStringLiteral("FR")},
      {"indicator then a letter, no country", {}, QStringLiteral("\U0001F1E9x"), std::nullopt},
      {"a lone indicator", {}, QStringLiteral("\U0001F1E9"), std::nullopt},
      {"last indicator Z maps to Z",
       {},
       QStringLiteral("\U0001F1FF\U0001F1E6"),
       QStringLiteral("ZA")},
      {"letters outside A-Z are no code", QStringLiteral("d1"), QStringLiteral("é1"), std::nullopt},
      {"empty texts", {}, {}, std::nullopt},
  };
  // SCOPED_TRACE tags any failing comparison with the case's name, so one loop can check every row
  // and still say which row failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing optionals checks both that a code came back and that it is the right one;
    // std::nullopt equals only an empty result.
    EXPECT_EQ(resolveCountryCode(c.country, c.flag), c.expected);
  }
}

TEST(CountryFlagBadgeTest, DrawsAFlagOrThePlaceholderAtTheDocumentedSize) {
  // Flag text that is a lowercase code with spaces around it still resolves, so this badge has a
  // code and draws a flag rather than the placeholder.
  ui::CountryFlagBadge known(QStringLiteral("Germany"), QStringLiteral(" de "), 20, 4);
  EXPECT_EQ(known.code(), QStringLiteral("DE"));
  EXPECT_FALSE(known.showsPlaceholder());
  EXPECT_EQ(known.size(), QSize(28, 20));  // 1.38 × 20, rounded

  // The white-flag text with the country Unknown gives no code, as in the resolver's table, so
  // nothing can be drawn but the placeholder.
  ui::CountryFlagBadge unknown(QStringLiteral("Unknown"), QStringLiteral("\U0001F3F3"), 20, 4);
  EXPECT_TRUE(unknown.showsPlaceholder());
  // A well-formed code with no flag file also shows the placeholder.
  ui::CountryFlagBadge noFile(QStringLiteral("QQ"), QString(), 20, 4);
  // With empty flag text, the country text alone supplies the code.
  EXPECT_EQ(noFile.code(), QStringLiteral("QQ"));
  EXPECT_TRUE(noFile.showsPlaceholder());

  // The placeholder box is the muted surface with the muted flag icon in its middle.
  unknown.setProperty("marluneBrightness", 0);
  // The brightness property set just above, at 0, goes with the light colours that the checks
  // below compare against; grab renders the badge into a pixmap so its pixels can be read.
  const QImage image = unknown.grab().toImage();
  // Pixel (2, 10) is near the left edge at mid-height, outside the block scanned for the icon, so
  // it shows the bare box fill.
  EXPECT_EQ(image.pixelColor(2, 10), ui::colors(ui::Brightness::light).mutedSurface);
  bool iconDrawn = false;
  // The 12 by 12 block from (8, 4) to (19, 15) is scanned for any pixel unlike the fill; one such
  // pixel is enough, so the check does not depend on the icon's exact shape or colour.
  for (int x = 8; x < 20; ++x) {
    for (int y = 4; y < 16; ++y) iconDrawn |= image.pixelColor(x, y) != image.pixelColor(2, 10);
  }
  EXPECT_TRUE(iconDrawn);
}

TEST(CountryFlagBadgeTest, FlagFilesAreParsedOnlyWhenDrawn) {
  // The count is read on entry and only differences are checked, so flags parsed earlier in the
  // run do not matter.
  const int before = ui::parsedFlagCount();
  std::vector<std::unique_ptr<ui::CountryFlagBadge>> badges;
  // Five badges from lowercase codes with empty flag text; building them must not parse a single
  // file.
  for (const char* code : {"fr", "it", "es", "pt", "nl"}) {
    badges.push_back(
        std::make_unique<ui::CountryFlagBadge>(QString::fromLatin1(code), QString(), 20, 4));
  }
  EXPECT_EQ(ui::parsedFlagCount(), before);
  (void)badges[0]->grab();
  (void)badges[0]->grab();
  // Two grabs of one badge add exactly one: the first draw parses its flag and the second reuses
  // it, while the four badges never drawn add none.
  EXPECT_EQ(ui::parsedFlagCount(), before + 1);
}

// A row in a parent of the given width, laid out.
struct RowFixture {
  // Zero margins make the row as wide as the parent, so the width passed in is the width the row
  // chooses its arrangement from; the stretch added below keeps the row at its own height at the
  // top.
  explicit RowFixture(int width) {
    auto* layout = new QVBoxLayout(&parent);
    layout->setContentsMargins(0, 0, 0, 0);
    button = new QPushButton(QStringLiteral("Open"));
    row = new ui::SettingsRow(QStringLiteral("Launch at startup"),
                              QStringLiteral("Starts MarluneVPN when you sign in."), button);
    layout->addWidget(row);
    layout->addStretch(1);
    parent.resize(width, 400);
    parent.show();
    // Showing the parent and running pending events lets the layouts settle, so the geometries the
    // tests read are final.
    QCoreApplication::processEvents();
  }
  QWidget parent;
  // Both widgets belong to the parent through its layout and are destroyed with the fixture.
  QPushButton* button;
  ui::SettingsRow* row;
};

TEST(SettingsRowTest, PutsTheControlBesideTheTitleFrom560Wide) {
  // 560 gives the side-by-side arrangement and 559 the stacked one, so the two fixtures pin the
  // threshold from both sides.
  RowFixture wide(560);
  EXPECT_TRUE(wide.row->sideBySide());
  // On the title's line, at the right edge.
  EXPECT_EQ(wide.button->geometry().right(), wide.row->width() - 1);
  // A top under 30 pixels counts as still being on the title's line.
  EXPECT_LT(wide.button->geometry().top(), 30);

  RowFixture narrow(559);
  EXPECT_FALSE(narrow.row->sideBySide());
  // Under the subtitle, at the left edge, fully inside the row.
  EXPECT_EQ(narrow.button->geometry().left(), 0);
  // The last QLabel child is taken to be the subtitle; its bottom, mapped into row coordinates, is
  // the lowest point the control may start at.
  const QLabel* subtitle = narrow.row->findChildren<QLabel*>().last();
  EXPECT_GE(narrow.button->geometry().top(),
            subtitle->mapTo(narrow.row, QPoint(0, 0)).y() + subtitle->height());
  // bottom() is the last pixel row, so this keeps the whole control inside the row's height rather
  // than clipped at its foot.
  EXPECT_LE(narrow.button->geometry().bottom(), narrow.row->height() - 1);
  EXPECT_TRUE(narrow.button->isVisible());
}

TEST(SettingsRowTest, ShowsUserTextsAsPlainText) {
  // The texts carry markup tags; a label left on automatic format would render them as bold and
  // italic, so every label must be plain text and show the tags as written.
  ui::SettingsRow row(QStringLiteral("<b>title</b>"), QStringLiteral("<i>sub</i>"), new QWidget);
  for (const QLabel* label : row.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

TEST(SettingToggleRowTest, FlippingTheSwitchReportsTheNewValue) {
  std::vector<bool> seen;
  // The callback records each value it receives, in order.
  ui::SettingToggleRow row(QStringLiteral("Kill switch"), false,
                           [&](bool v) { seen.push_back(v); });
  row.show();
  QTest::mouseClick(row.toggle(), Qt::LeftButton);
  QTest::mouseClick(row.toggle(), Qt::LeftButton);
  // Two clicks starting from off report true and then false, one report per click.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // A value set from outside reports nothing.
  row.setValue(true);
  EXPECT_TRUE(row.toggle()->isChecked());
  // Still two entries: setValue changed the switch without calling back.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ProtocolChoiceTileTest, CarriesItsKeyAndCallsOnTap) {
  int taps = 0;
  ui::ProtocolChoiceTile tile(false, QStringLiteral("Auto"), QStringLiteral("Best for you"),
                              QStringLiteral("Free"), [&] { ++taps; });
  // The object name is a fixed prefix followed by the tile's title, which gives each tile a key to
  // find it by.
  EXPECT_EQ(tile.objectName(), "marlune-protocol-Auto");
  // The width is raised to at least 320 so the click at x 30 below lands inside the tile, on its
  // label.
  tile.resize(tile.sizeHint().expandedTo(QSize(320, 0)));
  tile.show();
  // A click on the label inside the tile still reaches the tile.
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(30, tile.height() / 2));
  tile.setFocus();
  // Space on the focused tile counts as a tap just like the click, hence two taps in all.
  QTest::keyClick(&tile, Qt::Key_Space);
  EXPECT_EQ(taps, 2);
  // The tile holds an AccessTierBadge among its children.
  EXPECT_NE(tile.findChild<ui::AccessTierBadge*>(), nullptr);
}

TEST(ThemeChoiceChipTest, TapCallsOnTapWhateverTheSelection) {
  int taps = 0;
  ui::ThemeChoiceChip chip(QStringLiteral("Dark"), QStringLiteral("dark_mode"), true,
                           [&] { ++taps; });
  chip.resize(chip.sizeHint());
  chip.show();
  QTest::mouseClick(&chip, Qt::LeftButton);
  // The chip was built selected, yet the tap still reaches the callback.
  EXPECT_EQ(taps, 1);
  // Selected and not selected differ in their fill.
  chip.setProperty("marluneBrightness", 0);
  // Read at mid-width, four pixels down, inside the chip's fill.
  const QColor selected = chip.grab().toImage().pixelColor(chip.width() / 2, 4);
  chip.setSelected(false);
  const QColor unselected = chip.grab().toImage().pixelColor(chip.width() / 2, 4);
  // Unselected, the fill is the light palette's muted surface.
  EXPECT_EQ(unselected, ui::colors(ui::Brightness::light).mutedSurface);
  EXPECT_NE(selected, unselected);
}

}  // namespace

namespace {

// A fixed width of 420 is under the 560 threshold, so the row stacks; the row sits inside a
// section in a window that sizes itself, and must still get the height heightForWidth asks for and
// keep the button within it.
TEST(SettingsRowTest, ARowInASectionGetsTheHeightItsWidthNeeds) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  auto* button = new QPushButton(QStringLiteral("Open"));
  auto* row = new ui::SettingsRow(QStringLiteral("Launch at startup"),
                                  QStringLiteral("Starts MarluneVPN when you sign in to the "
                                                 "desktop, so the tunnel is up early."),
                                  button);
  rowsLayout->addWidget(row);
  // The row reaches the section wrapped in a plain widget with its own layout, not handed over
  // directly.
  layout->addWidget(new ui::SettingsSection(QStringLiteral("Start"), QStringLiteral("When"), rows));
  layout->addStretch(1);
  window.setFixedWidth(420);
  // adjustSize sizes the window from its layouts' hints, which is the step where a
  // height-for-width row could end up too short.
  window.adjustSize();
  window.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(row->sideBySide());
  EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
  EXPECT_LE(button->geometry().bottom(), row->height() - 1);
}

// A widget is drawn in the brightness of its nearest themed ancestor, past ancestors that carry
// marks of their own for the style sheet.
TEST(BrightnessOfTest, TheNearestThemedAncestorDecides) {
  using ui::Brightness;
  QWidget window;
  // The last argument is the television flag, off throughout this test.
  ui::applyTheme(&window, Brightness::dark, false);
  auto* marked = new QWidget(&window);
  // A property of its own that the style sheet uses must not stop the search going on up to the
  // window.
  marked->setProperty("muted", true);
  auto* lightPanel = new QWidget(marked);
  // A light theme nested inside a dark one: everything under this panel resolves to light.
  ui::applyTheme(lightPanel, Brightness::light, false);
  auto* inLight = new QLabel(lightPanel);
  // inDark is a sibling of the light panel, not inside it, so it still resolves through marked to
  // the dark window.
  auto* inDark = new QLabel(marked);
  inDark->setProperty("muted", true);
  EXPECT_EQ(ui::brightnessOf(&window), Brightness::dark);
  EXPECT_EQ(ui::brightnessOf(marked), Brightness::dark);
  EXPECT_EQ(ui::brightnessOf(inDark), Brightness::dark);
  EXPECT_EQ(ui::brightnessOf(lightPanel), Brightness::light);
  EXPECT_EQ(ui::brightnessOf(inLight), Brightness::light);
  QWidget unthemed;
  unthemed.setProperty("muted", true);
  // With no themed ancestor at all, the answer is the platform's brightness.
  EXPECT_EQ(ui::brightnessOf(&unthemed), ui::platformBrightness());
}

}  // namespace
