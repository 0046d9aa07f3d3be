// The look of the app in one place: the colour table per brightness, the type scale, and the
// style sheet and palette built from them. Painters and the style sheet read the same table, so
// a colour is changed here once.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <array>
#include <optional>

#include "common/enum_table.h"

class QWidget;

// The toolkit's three theme modes; stored as "system", "light" or "dark".
enum class ThemeMode { system, light, dark };

template <>
struct EnumTable<ThemeMode> {
  static constexpr std::u16string_view typeName = u"ThemeMode";
  static constexpr EnumEntry<ThemeMode> entries[] = {
      {ThemeMode::system, u"system", u"System"},
      {ThemeMode::light, u"light", u"Light"},
      {ThemeMode::dark, u"dark", u"Dark"},
  };
};

inline std::optional<ThemeMode> themeModeFromName(QStringView text) {
  return enumFromName<ThemeMode>(text);
}

namespace ui {

enum class Brightness { light, dark };

// Every colour the screens use, for one brightness.
struct ColorTable {
  // Fixed by the brand.
  QColor primary;
  QColor secondary;
  QColor tertiary;
  QColor surface;
  QColor surfaceContainerHighest;
  QColor pageBackground;
  QColor card;
  QColor divider;
  QColor text;
  QColor inputFill;
  QColor inputOutline;
  // The rest of the scheme, derived from the brand's teal.
  QColor onPrimary;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor onSurfaceVariant;
  QColor outline;
  QColor outlineVariant;
  QColor error;
  QColor onError;
  // Quiet colours shared by the screens.
  QColor mutedText;
  QColor border;
  QColor mutedSurface;
  // The tint of selected rows and check marks.
  QColor accent;

  // Hues that icons, badges, buttons and charts are tinted with.
  QColor indigo;
  QColor violet;
  QColor green;
  QColor sky;
  QColor amber;
  QColor rose;
  QColor slate;
  // Text and icons on a filled hue (buttons, the speed test's action).
  QColor onHue;

  // The connection's state colours: status dot and word, glow, pulse rings.
  QColor stateDisconnected;
  QColor stateConnecting;  // and verifying
  QColor stateConnected;
  QColor stateReconnecting;
  QColor stateError;
  // The connection toggle's face per state: a gradient and its rim (none: the border colour).
  struct Face {
    QColor from;
    QColor to;
    std::optional<QColor> rim;
  };
  Face faceDisconnected;
  Face faceConnecting;
  Face faceConnected;
  Face faceReconnecting;
  Face faceError;
  // The toggle's inner disc: on a coloured face, and on the idle face.
  QColor toggleDiscActive;
  QColor toggleDiscIdle;
  // Toned statistics cards: the tone, and the tint at the card's top-left.
  struct Tone {
    QColor tone;
    QColor tint;
  };
  Tone toneSecure;
  Tone toneWarning;
  Tone toneDanger;
  QColor tonedValue;
  // The statistics cards' icons on neutral cards.
  QColor statSession;
  QColor statIp;
  QColor statProtocol;
  QColor statDns;
  // An enabled DNS feature chip.
  QColor dnsChipFill;
  QColor dnsChipText;
  // The label of outlined and text buttons: the primary colour where it reads on the surface,
  // a lighter teal of the table in the dark, where the primary reaches only 3.35:1.
  QColor buttonLabel;

  // The speed test's dial: track, and the value arc's gradient from left to right.
  QColor gaugeTrack;
  QColor gaugeFrom;
  QColor gaugeTo;

  // Location rows: the selected row's tint and outline, a hovered row's fill.
  QColor locationSelected;
  QColor locationHover;

  // The sign-in panel's link and button, and its error box.
  QColor authAccent;
  QColor authErrorText;
  QColor authErrorFill;
  QColor authErrorBorder;
  // The connect-failure page's accent when the device is offline.
  QColor offline;
  // The snack bar's fill.
  QColor snackBar;
  // Shadows under panels, under a raised chip and under an overlay's card; the scrims behind
  // dialogs and sheets and behind the sign-in card.
  QColor panelShadow;
  QColor chipShadow;
  QColor overlayShadow;
  QColor overlayScrim;
  QColor signInScrim;
  // The window icon's badge dots.
  QColor badgeConnected;
  QColor badgeConnecting;

  // The sidebar's own background.
  QColor sidebar;
  // The page backdrop: a base fill, a diagonal gradient's three stops and three glows
  // (top-left, right side, bottom-right).
  QColor backdropBase;
  std::array<QColor, 3> backdropStops;
  std::array<QColor, 3> backdropGlows;
  // The ring around the control that has keyboard focus, and the one drawn on controls filled
  // with the primary colour (where the first would not show).
  QColor focusRing;
  QColor focusRingOnFilled;
};

const ColorTable& colors(Brightness brightness);

// The brightness a widget is drawn in: that of the nearest themed ancestor (see applyTheme),
// else the platform's.
Brightness brightnessOf(const QWidget* widget);
const ColorTable& colorsOf(const QWidget* widget);

QColor mutedText(const QWidget* widget);
QColor borderColor(const QWidget* widget);
QColor mutedSurface(const QWidget* widget);

// "system" follows the platform palette: a dark window colour means dark.
Brightness resolveBrightness(ThemeMode mode, Brightness platform);
Brightness platformBrightness();

// The type scale, with the brand's changes to five of its styles.
enum class TextRole {
  displayLarge,
  displayMedium,
  displaySmall,
  headlineLarge,
  headlineMedium,
  headlineSmall,
  titleLarge,
  titleMedium,
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,
  labelLarge,
  labelMedium,
  labelSmall,
};

struct TextStyle {
  int pixelSize;
  int weight;           // CSS weight, 400 to 700
  qreal letterSpacing;  // pixels
  qreal lineHeight;     // multiple of the size
};

TextStyle textStyle(TextRole role);
QFont textFont(TextRole role);
// The same at another weight. A widget with a style sheet of its own loses the inherited
// family, so such widgets get their font set outright with this.
QFont textFont(TextRole role, QFont::Weight weight);
// The family every text is set in.
QString fontFamily();

// Registers the packaged font files; cheap to call again.
void loadFonts();

// A focused control on a television gets a solid border of this width in the primary colour;
// elsewhere controls keep their own outline.
struct FocusSide {
  int width;
  QColor color;
  bool operator==(const FocusSide&) const = default;
};
std::optional<FocusSide> televisionFocusSide(bool television, bool focused);

// Set on a widget while it holds focus that came from the keyboard (see isKeyboardFocus); the
// style sheet draws the focus ring of buttons by it.
inline constexpr const char* kKeyboardFocusProperty = "keyboardFocus";
constexpr int kFocusRingWidth = 2;
// The ring of a button with a style sheet of its own, which the window's sheet cannot reach: a
// rule for `selector` while it holds keyboard focus, the ring its border in the same box
// (`padding` is its usual padding less the ring's width). Onto the end of its sheet.
QString keyboardFocusRule(const QWidget* widget, const QString& selector, const QString& padding,
                          bool onFilled = false);

QPalette palette(Brightness brightness);
QString styleSheet(Brightness brightness, bool television);

// Themes `root` and everything under it.
void applyTheme(QWidget* root, Brightness brightness, bool television);

// Button looks, chosen with setButtonVariant.
// danger is filled in the error colours; dangerOutlined is error text with a faint error border.
enum class ButtonVariant { filled, outlined, text, icon, danger, dangerOutlined };
void setButtonVariant(QWidget* button, ButtonVariant variant);

}  // namespace ui
