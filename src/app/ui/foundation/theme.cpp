// The colour table, type scale, palette and style sheet of the app.
#include "app/ui/foundation/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStyle>
#include <QWidget>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"

namespace ui {

namespace {

// Dynamic property applyTheme puts on a root: 1 for dark, 0 for light. brightnessOf reads the
// nearest one at or above a widget.
const char* const kBrightnessProperty = "marluneBrightness";

// Filled buttons and inputs keep this corner radius.
constexpr int kControlRadius = 16;
// Border width of a television's focus side; the television rules in styleSheet shrink each
// button's padding by this much so focus moves nothing.
constexpr int kTelevisionFocusWidth = 3;

// The roles that read the same in both brightnesses: the hues, the state colours, the toggle's
// coloured faces, the dial and the badge dots.
void fillSharedRoles(ColorTable& t) {
  // Called by both tables between their base roles and their brightness-specific ones; the aliases
  // further down copy values assigned above them.
  t.indigo = QColor(0x6366F1);
  t.violet = QColor(0x8B5CF6);
  t.green = QColor(0x10B981);
  t.sky = QColor(0x0EA5E9);
  t.amber = QColor(0xF59E0B);
  t.rose = QColor(0xF43F5E);
  t.slate = QColor(0x64748B);
  t.onHue = QColor(0xFFFFFF);
  t.stateDisconnected = QColor(0x94A3B8);
  // A copy of the colour, not a link: changing amber afterwards would leave stateConnecting as it
  // was.
  t.stateConnecting = t.amber;
  t.stateConnected = t.green;
  t.stateReconnecting = QColor(0x38BDF8);
  t.stateError = QColor(0xEF4444);
  // Each face is three colours; faceDisconnected, set per table, leaves the third empty.
  t.faceConnecting = {t.amber, QColor(0xF97316), QColor(0xFCD34D)};
  t.faceConnected = {t.green, QColor(0x0F766E), QColor(0x6EE7B7)};
  t.faceReconnecting = {QColor(0x38BDF8), t.sky, QColor(0x7DD3FC)};
  t.faceError = {QColor(0xEF4444), QColor(0xB91C1C), QColor(0xFCA5A5)};
  // Alpha here is 0 to 255: 38 is about 15 % opaque.
  t.toggleDiscActive = QColor(255, 255, 255, 38);
  t.overlayShadow = QColor(0, 0, 0, 60);
  t.signInScrim = withAlpha(Qt::black, 0.45);
  // Copies the caller's primary, so lightTable and darkTable set primary before calling this; both
  // set the same 0x0F766E.
  t.statSession = t.primary;
  t.statIp = t.slate;
  t.statProtocol = t.sky;
  t.statDns = t.green;
  t.dnsChipFill = withAlpha(QColor(0x059669), 0.14);
  // The fourth argument is alpha: 0x22, 34 of 255, about 13 %.
  t.gaugeTrack = QColor(0x33, 0x41, 0x55, 0x22);
  t.gaugeFrom = t.indigo;
  t.gaugeTo = t.green;
  t.locationSelected = t.indigo;
  t.authAccent = t.indigo;
  t.offline = QColor(0xE0A33C);
  t.badgeConnected = QColor(0x22C55E);
  t.badgeConnecting = t.amber;
}

// Base roles, then the shared ones, then the roles that differ from dark; buttonLabel copies
// primary, so it must come after primary is set.
ColorTable lightTable() {
  ColorTable t;
  t.primary = QColor(0x0F766E);
  t.secondary = QColor(0x0891B2);
  t.tertiary = QColor(0x14B8A6);
  t.surface = QColor(0xFCFEFF);
  t.surfaceContainerHighest = QColor(0xF1F7FB);
  t.pageBackground = QColor(0xEAF3F8);
  t.card = QColor(0xFCFEFF);
  t.divider = QColor(0xDCE7EF);
  t.text = QColor(0x102033);
  t.inputFill = QColor(0xF5FAFD);
  t.inputOutline = QColor(0xD7E4ED);
  t.onPrimary = QColor(0xFFFFFF);
  t.primaryContainer = QColor(0x9FF2E6);
  t.onPrimaryContainer = QColor(0x00201C);
  t.onSurfaceVariant = QColor(0x3F4947);
  t.outline = QColor(0x6F7977);
  t.outlineVariant = QColor(0xBEC9C6);
  t.error = QColor(0xBA1A1A);
  t.onError = QColor(0xFFFFFF);
  t.mutedText = QColor(0x5E7388);
  t.border = QColor(0xD8E5EE);
  t.mutedSurface = QColor(0xF4FAFD);
  t.accent = QColor(0x0F8B7F);
  fillSharedRoles(t);
  // The disconnected face has no third colour in either brightness.
  t.faceDisconnected = {QColor(0xE8F1F6), QColor(0xFFFFFF), std::nullopt};
  t.toneSecure = {QColor(0x059669), QColor(0xECFDF5)};
  t.toneWarning = {QColor(0xD97706), QColor(0xFFFBEB)};
  t.toneDanger = {QColor(0xDC2626), QColor(0xFFF1F2)};
  t.tonedValue = QColor(0x111827);
  t.dnsChipText = QColor(0x047857);
  // Label colour of text and outlined buttons; the dark table uses tertiary instead.
  t.buttonLabel = t.primary;
  t.locationHover = QColor(0xF0F7FB);
  t.authErrorText = QColor(0x991B1B);
  t.authErrorFill = QColor(0xFEF2F2);
  t.authErrorBorder = QColor(0xFECACA);
  t.snackBar = t.text;
  // The idle toggle disc is primary at 14 of 255, about 5 %; dark uses white at the same alpha.
  t.toggleDiscIdle = QColor(15, 118, 110, 14);
  t.panelShadow = QColor(16, 32, 51, 22);
  t.chipShadow = QColor(0, 0, 0, 28);
  t.overlayScrim = QColor(0, 0, 0, 90);
  t.sidebar = QColor(0xF6FBFE);
  t.backdropBase = QColor(0xEAF3F8);
  t.backdropStops = {QColor(0xEAF3F8), QColor(0xF7FBFD), QColor(0xE5F0F7)};
  // Three stops and three glows per table; the dark table's glows are fainter (6 to 10 % against
  // 12 to 30 % here).
  t.backdropGlows = {withAlpha(QColor(0x67E8F9), 0.30), withAlpha(QColor(0x0EA5E9), 0.12),
                     withAlpha(QColor(0xFDE68A), 0.22)};
  t.focusRing = QColor(0x155E75);
  t.focusRingOnFilled = QColor(0x102033);
  return t;
}

// Same order as lightTable; primary, secondary, tertiary and accent equal the light ones, while
// surfaces, text, outlines, error colours and shadows differ.
ColorTable darkTable() {
  ColorTable t;
  t.primary = QColor(0x0F766E);
  t.secondary = QColor(0x0891B2);
  t.tertiary = QColor(0x14B8A6);
  t.surface = QColor(0x0E1426);
  t.surfaceContainerHighest = QColor(0x121A31);
  t.pageBackground = QColor(0x080C1E);
  t.card = QColor(0x0E1426);
  t.divider = QColor(0x22304A);
  t.text = QColor(0xF5FAFF);
  t.inputFill = QColor(0x11182C);
  t.inputOutline = QColor(0x27344E);
  t.onPrimary = QColor(0xFFFFFF);
  t.primaryContainer = QColor(0x005049);
  t.onPrimaryContainer = QColor(0x9FF2E6);
  t.onSurfaceVariant = QColor(0xBEC9C6);
  t.outline = QColor(0x899390);
  t.outlineVariant = QColor(0x3F4947);
  t.error = QColor(0xFFB4AB);
  t.onError = QColor(0x690005);
  t.mutedText = QColor(0xAABBCD);
  t.border = QColor(0x253547);
  t.mutedSurface = QColor(0x14202B);
  t.accent = QColor(0x0F8B7F);
  fillSharedRoles(t);
  t.faceDisconnected = {QColor(0x1A2430), QColor(0x0C141D), std::nullopt};
  // In the dark a toned card's tint is its tone at 18 %.
  t.toneSecure = {QColor(0x059669), withAlpha(QColor(0x059669), 0.18)};
  t.toneWarning = {QColor(0xD97706), withAlpha(QColor(0xD97706), 0.18)};
  t.toneDanger = {QColor(0xDC2626), withAlpha(QColor(0xDC2626), 0.18)};
  t.tonedValue = QColor(0xFFFFFF);
  t.dnsChipText = QColor(0x34D399);
  t.buttonLabel = t.tertiary;  // 7.36:1 on the surface
  t.locationHover = QColor(0x152234);
  t.authErrorText = QColor(0xFCA5A5);
  t.authErrorFill = QColor(0x2A1418);
  t.authErrorBorder = QColor(0x7F1D1D);
  t.snackBar = QColor(0x24324F);
  t.toggleDiscIdle = QColor(255, 255, 255, 14);
  // Shadows and scrims are denser in the dark: panel shadow alpha 70 against 22 in light, overlay
  // scrim 150 against 90.
  t.panelShadow = QColor(0, 0, 0, 70);
  t.chipShadow = QColor(0, 0, 0, 80);
  t.overlayScrim = QColor(0, 0, 0, 150);
  t.sidebar = QColor(0x0D1621);
  t.backdropBase = QColor(0x080C1E);
  t.backdropStops = {QColor(0x080C1D), QColor(0x0A0F24), QColor(0x050817)};
  t.backdropGlows = {withAlpha(QColor(0x2563EB), 0.10), withAlpha(QColor(0x14B8A6), 0.08),
                     withAlpha(QColor(0x7C3AED), 0.06)};
  t.focusRing = QColor(0x5EEAD4);
  t.focusRingOnFilled = QColor(0xF5FAFF);
  return t;
}

// #rrggbb only: the colour's alpha is dropped, so translucent colours in the style sheet go
// through rgba() instead.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// Ignores c's own alpha and uses the fraction given, scaled to 0–255: alpha 0.38 gives
// qRound(96.9) = 97.
QString rgba(const QColor& c, qreal alpha) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(qRound(alpha * 255));
}

}  // namespace

// Each table is built once, on first use, and lives for the rest of the program, so the returned
// reference stays valid.
const ColorTable& colors(Brightness brightness) {
  static const ColorTable light = lightTable();
  static const ColorTable dark = darkTable();
  // Anything other than dark gets the light table.
  return brightness == Brightness::dark ? dark : light;
}

// The widget itself or its nearest marked ancestor decides, so a root themed apart from its window
// overrides it; with no mark up the chain the platform decides.
Brightness brightnessOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // The mark is a dynamic property: asking each ancestor for it by name searched every
    // declared property of its class first, for each widget painted.
    if (!w->dynamicPropertyNames().contains(kBrightnessProperty)) continue;
    const QVariant v = w->property(kBrightnessProperty);
    // Only 1 means dark; 0 or any other stored value means light.
    if (v.isValid()) return v.toInt() == 1 ? Brightness::dark : Brightness::light;
  }
  return platformBrightness();
}

const ColorTable& colorsOf(const QWidget* widget) { return colors(brightnessOf(widget)); }

QColor mutedText(const QWidget* widget) { return colorsOf(widget).mutedText; }
QColor borderColor(const QWidget* widget) { return colorsOf(widget).border; }
QColor mutedSurface(const QWidget* widget) { return colorsOf(widget).mutedSurface; }

// system defers to the platform value the caller passes; the explicit modes ignore it.
Brightness resolveBrightness(ThemeMode mode, Brightness platform) {
  switch (mode) {
    case ThemeMode::light:
      return Brightness::light;
    case ThemeMode::dark:
      return Brightness::dark;
    case ThemeMode::system:
      return platform;
  }
  // Reached only for a value outside the three listed modes.
  return Brightness::light;
}

// Lightness under 128 of 255 counts as dark: a window colour of 0x202020, lightness 32, gives
// dark.
Brightness platformBrightness() {
  // Qt 6.4 has no colour-scheme query; the platform's window colour tells it.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                              : Brightness::light;
}

// Per role: pixel size, CSS-style weight, letter spacing in pixels, then a ratio of line height to
// size; titleMedium is 16 px at weight 700 with 24.0 / 16 = 1.5.
TextStyle textStyle(TextRole role) {
  switch (role) {
    case TextRole::displayLarge:
      return {57, 400, -0.25, 64.0 / 57};
    case TextRole::displayMedium:
      return {45, 400, 0, 52.0 / 45};
    case TextRole::displaySmall:
      return {36, 400, 0, 44.0 / 36};
    case TextRole::headlineLarge:
      return {32, 400, 0, 40.0 / 32};
    case TextRole::headlineMedium:
      return {28, 400, 0, 36.0 / 28};
    case TextRole::headlineSmall:
      return {24, 700, -0.5, 32.0 / 24};
    case TextRole::titleLarge:
      return {22, 400, 0, 28.0 / 22};
    case TextRole::titleMedium:
      return {16, 700, -0.2, 24.0 / 16};
    case TextRole::titleSmall:
      return {14, 500, 0.1, 20.0 / 14};
    case TextRole::bodyLarge:
      return {16, 400, 0.5, 1.35};
    case TextRole::bodyMedium:
      return {14, 400, 0.25, 1.4};
    case TextRole::bodySmall:
      return {12, 400, 0.4, 16.0 / 12};
    case TextRole::labelLarge:
      return {14, 500, 0.1, 20.0 / 14};
    case TextRole::labelMedium:
      return {12, 500, 0.5, 16.0 / 12};
    case TextRole::labelSmall:
      return {11, 700, 0.6, 16.0 / 11};
  }
  // Reached only for a value outside the listed roles: bodyMedium's values.
  return {14, 400, 0, 1.4};
}

// Has to match the family name inside the font files loadFonts registers, or Qt substitutes
// another family.
QString fontFamily() { return QStringLiteral("Plus Jakarta Sans"); }

QFont textFont(TextRole role) {
  const TextStyle s = textStyle(role);
  QFont f(fontFamily());
  f.setPixelSize(s.pixelSize);
  // Qt 6's QFont::Weight uses the same 100–900 numbers, so the cast maps 700 to Bold.
  f.setWeight(static_cast<QFont::Weight>(s.weight));
  // Absolute spacing adds the given pixels after each character: labelSmall gains 0.6 px,
  // displayLarge loses 0.25 px.
  f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
  return f;
}

// The role's size and spacing with another weight.
QFont textFont(TextRole role, QFont::Weight weight) {
  QFont f = textFont(role);
  f.setWeight(weight);
  return f;
}

// The static flag makes repeated applyTheme calls register the fonts only once.
void loadFonts() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  // One resource per weight: 600 loads :/fonts/plus-jakarta-sans-latin-600-normal.ttf.
  for (const char* weight : {"400", "500", "600", "700"}) {
    QFontDatabase::addApplicationFont(
        QStringLiteral(":/fonts/plus-jakarta-sans-latin-%1-normal.ttf")
            .arg(QLatin1String(weight)));
  }
}

// Only a focused control on a television gets a side; its colour is the fixed 0x0F766E of both
// tables' primary, not the table's focusRing.
std::optional<FocusSide> televisionFocusSide(bool television, bool focused) {
  if (!television || !focused) return std::nullopt;
  return FocusSide{kTelevisionFocusWidth, QColor(0x0F766E)};
}

// Maps table roles onto the palette for whatever the style sheet leaves to it; Window fills a
// window root's background once applyTheme turns on auto-fill.
QPalette palette(Brightness brightness) {
  const ColorTable& t = colors(brightness);
  QPalette p;
  p.setColor(QPalette::Window, t.pageBackground);
  p.setColor(QPalette::WindowText, t.text);
  p.setColor(QPalette::Base, t.inputFill);
  p.setColor(QPalette::AlternateBase, t.mutedSurface);
  p.setColor(QPalette::Text, t.text);
  p.setColor(QPalette::Button, t.surface);
  p.setColor(QPalette::ButtonText, t.text);
  p.setColor(QPalette::BrightText, t.onPrimary);
  p.setColor(QPalette::Highlight, t.primary);
  p.setColor(QPalette::HighlightedText, t.onPrimary);
  p.setColor(QPalette::PlaceholderText, t.mutedText);
  p.setColor(QPalette::ToolTipBase, t.surfaceContainerHighest);
  p.setColor(QPalette::ToolTipText, t.text);
  p.setColor(QPalette::Link, t.primary);
  p.setColor(QPalette::Light, t.surface);
  p.setColor(QPalette::Midlight, t.mutedSurface);
  p.setColor(QPalette::Mid, t.border);
  p.setColor(QPalette::Dark, t.divider);
  // setColor above set each role for every colour group; this overrides only the Disabled group of
  // the three text roles with the muted text colour.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, t.mutedText);
  }
  return p;
}

// A rule for a widget's own style sheet; the leading space lets it be appended. Selector "QLabel"
// with padding "4px" yields a rule for QLabel with the keyboard-focus property true, drawing a
// ring-width border and 4 px padding. onFilled picks the ring colour meant for controls drawn on a
// fill.
QString keyboardFocusRule(const QWidget* widget, const QString& selector, const QString& padding,
                          bool onFilled) {
  const ColorTable& t = colorsOf(widget);
  // The two-argument arg fills %1 and %2 together; each following arg takes the lowest remaining
  // placeholders.
  return QStringLiteral(" %1[%2=\"true\"] { border: %3px solid %4; padding: %5; }")
      .arg(selector, QLatin1String(kKeyboardFocusProperty))
      .arg(kFocusRingWidth)
      .arg(hex(onFilled ? t.focusRingOnFilled : t.focusRing), padding);
}

// Built afresh on each call from the brightness's table; television appends focus borders at the
// end.
QString styleSheet(Brightness brightness, bool television) {
  const ColorTable& t = colors(brightness);
  QString css;
  // Labels and scroll areas are transparent so what lies beneath shows through; muted labels and
  // dividers are picked out by the dynamic properties muted and divider.
  css += QStringLiteral(
             "QLabel { color: %1; background: transparent; }\n"
             "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: "
             "none; }\n"
             "QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 4px 8px; }\n"
             "QLabel[muted=\"true\"] { color: %4; }\n"
             "QCheckBox { color: %1; spacing: 8px; }\n"
             "QFrame[divider=\"true\"] { background: %3; border: none; }\n")
             .arg(hex(t.text), hex(t.surfaceContainerHighest), hex(t.border), hex(t.mutedText));
  // Check boxes: an outlined box on the input fill, filled with the primary colour and ticked
  // in the on-primary colour when checked.
  css += QStringLiteral(
             "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %1;"
             " border-radius: 5px; background: %2; }\n"
             "QCheckBox::indicator:hover, QCheckBox::indicator:focus { border-color: %3; }\n"
             "QCheckBox::indicator:checked { border-color: %3; background: %3;"
             " image: url(:/theme/check_on_primary.svg); }\n"
             "QCheckBox::indicator:disabled { border-color: %4; }\n"
             "QCheckBox::indicator:checked:disabled { background: %4; }\n")
             .arg(hex(t.onSurfaceVariant), hex(t.inputFill), hex(t.primary), rgba(t.text, 0.38));
  // Keyboard focus rings the box; a ticked one is filled with the primary colour already.
  css += QStringLiteral(
             "QCheckBox[keyboardFocus=\"true\"]::indicator { border-color: %1; }\n"
             "QCheckBox[keyboardFocus=\"true\"]::indicator:checked { border-color: %2; }\n")
             .arg(hex(t.focusRing), hex(t.focusRingOnFilled));
  // Scroll bars: a thin rounded handle on no track, in the text colour, so both themes get one
  // that belongs to them rather than the platform style's light bar.
  css += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
             "QScrollBar::handle { background: %1; border-radius: 3px; }\n"
             "QScrollBar::handle:vertical { min-height: 32px; }\n"
             "QScrollBar::handle:horizontal { min-width: 32px; }\n"
             "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(rgba(t.text, 0.22), rgba(t.text, 0.4));
  // Inputs: filled, 16 corners, a teal line when focused (its extra width taken from padding).
  css +=
      QStringLiteral(
          "QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; border: 1px solid %3;"
          " border-radius: %4px; padding: 12px 14px; selection-background-color: %5; }\n"
          "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %5;"
          " padding: 11px 13px; }\n")
          .arg(hex(t.inputFill), hex(t.text), hex(t.inputOutline))
          .arg(kControlRadius)
          .arg(hex(t.primary));
  // Drop-down fields look like the inputs. Their lists open below them as plain lists: the
  // platform's popup form lines the current item up with the field and reserves strips for
  // scroll arrows, which hid items and drew those strips in the platform's light colour.
  css += QStringLiteral(
             "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
             " padding: 10px 14px; combobox-popup: 0; }\n"
             "QComboBox:focus { border: 2px solid %5; padding: 9px 13px; }\n"
             "QComboBox:disabled { color: %6; }\n"
             "QComboBox::drop-down { border: none; width: 32px; }\n"
             "QComboBox QAbstractItemView { background: %7; color: %2; border: 1px solid %3;"
             " selection-background-color: %8; selection-color: %2; outline: none; }\n"
             // Items inset like the field's own text, with room to aim at.
             "QComboBox QAbstractItemView::item { padding: 8px 13px; border: none;"
             " min-height: 20px; }\n"
             "QComboBox QAbstractItemView::item:selected { background: %8; color: %2; }\n")
             .arg(hex(t.inputFill), hex(t.text), hex(t.inputOutline))
             .arg(kControlRadius)
             .arg(hex(t.primary), hex(t.mutedText), hex(t.surface), rgba(t.primary, 0.16));
  // Filled buttons fix 0x0F766E on white, equal to both tables' primary and onPrimary; hover
  // lightens primary by 12 %. The radius fills %1 first, so the six colours of the next arg take
  // %2 to %7.
  css +=
      QStringLiteral(
          "QPushButton[variant=\"filled\"] { background: #0F766E; color: #FFFFFF; border: none;"
          " border-radius: %1px; padding: 10px 20px; min-height: 18px; font-weight: 600; }\n"
          "QPushButton[variant=\"filled\"]:hover { background: %2; }\n"
          "QPushButton[variant=\"filled\"]:disabled { background: %3; color: %4; }\n"
          "QPushButton[variant=\"outlined\"] { background: transparent; color: %5;"
          " border: 1px solid %6; border-radius: 18px; padding: 9px 20px; min-height: 18px; "
          "font-weight: 600; }\n"
          "QPushButton[variant=\"outlined\"]:hover { background: %7; }\n"
          "QPushButton[variant=\"text\"] { background: transparent; color: %5; border: none;"
          " border-radius: 18px; padding: 10px 12px; min-height: 18px; font-weight: 600; }\n"
          "QPushButton[variant=\"text\"]:hover { background: %7; }\n"
          "QPushButton[variant=\"icon\"], QToolButton[variant=\"icon\"] { background: transparent;"
          " border: none; border-radius: 18px; padding: 8px; }\n"
          "QPushButton[variant=\"icon\"]:hover, QToolButton[variant=\"icon\"]:hover {"
          " background: %7; }\n")
          .arg(kControlRadius)
          .arg(hex(t.primary.lighter(112)), rgba(t.text, 0.12), rgba(t.text, 0.38),
               hex(t.buttonLabel), hex(t.outline), rgba(t.primary, 0.08));
  // Danger variants copy the filled and outlined shapes in the error colour; the last rule gives
  // disabled text and outlined buttons the text colour at 38 % opacity, alpha 97.
  css += QStringLiteral(
             "QPushButton[variant=\"danger\"] { background: %1; color: %2; border: none;"
             " border-radius: %3px; padding: 10px 20px; min-height: 18px; font-weight: 600; }\n"
             "QPushButton[variant=\"danger\"]:hover { background: %4; }\n"
             "QPushButton[variant=\"danger\"]:disabled { background: %5; color: %2; }\n"
             "QPushButton[variant=\"dangerOutlined\"] { background: transparent; color: %1;"
             " border: 1px solid %6; border-radius: 18px; padding: 9px 20px; min-height: 18px;"
             " font-weight: 600; }\n"
             "QPushButton[variant=\"dangerOutlined\"]:hover { background: %7; }\n"
             "QPushButton[variant=\"text\"]:disabled, QPushButton[variant=\"outlined\"]:disabled"
             " { color: %8; }\n")
             .arg(hex(t.error), hex(t.onError))
             .arg(kControlRadius)
             .arg(hex(t.error.lighter(112)), rgba(t.error, 0.6), rgba(t.error, 0.42),
                  rgba(t.error, 0.08), rgba(t.text, 0.38));
  // The platform's focus frame would be drawn in the primary colour on primary; keyboard focus
  // gets a ring from the table instead, in the same box (the border grows into the padding).
  css += QStringLiteral(
             "QPushButton, QToolButton { outline: none; }\n"
             "QPushButton[variant=\"filled\"][keyboardFocus=\"true\"],"
             " QPushButton[variant=\"danger\"][keyboardFocus=\"true\"] {"
             " border: %1px solid %3; padding: 8px 18px; }\n"
             "QPushButton[variant=\"outlined\"][keyboardFocus=\"true\"],"
             " QPushButton[variant=\"dangerOutlined\"][keyboardFocus=\"true\"] {"
             " border: %1px solid %2; padding: 8px 19px; }\n"
             "QPushButton[variant=\"text\"][keyboardFocus=\"true\"] { border: %1px solid %2;"
             " padding: 8px 10px; }\n"
             "QPushButton[variant=\"icon\"][keyboardFocus=\"true\"],"
             " QToolButton[variant=\"icon\"][keyboardFocus=\"true\"] { border: %1px solid %2;"
             " padding: 6px; }\n")
             .arg(kFocusRingWidth)
             .arg(hex(t.focusRing), hex(t.focusRingOnFilled));
  // Television focus follows :focus, whatever the input kind, with a 3 px border: a filled
  // button's 10 px 20 px padding becomes 7 px 17 px, and an outlined one's 1 px border plus 9 px
  // 20 px becomes 3 px plus 7 px 18 px.
  if (const auto side = televisionFocusSide(television, true)) {
    // Same box as unfocused (border grows into the padding) so focus moves nothing.
    css +=
        QStringLiteral(
            "QPushButton[variant=\"filled\"]:focus { border: %1px solid %2; padding: 7px 17px; }\n"
            "QPushButton[variant=\"outlined\"]:focus { border: %1px solid %2; padding: 7px 18px; "
            "}\n"
            "QPushButton[variant=\"danger\"]:focus { border: %1px solid %2; padding: 7px 17px; }\n"
            "QPushButton[variant=\"dangerOutlined\"]:focus { border: %1px solid %2;"
            " padding: 7px 18px; }\n"
            "QPushButton[variant=\"text\"]:focus { border: %1px solid %2; padding: 7px 9px; }\n"
            "QPushButton[variant=\"icon\"]:focus, QToolButton[variant=\"icon\"]:focus {"
            " border: %1px solid %2; padding: 5px; }\n")
            .arg(side->width)
            .arg(hex(side->color));
  }
  return css;
}

// loadFonts and followInputKind do their work only on the first call, so applyTheme can run again
// on the same or another root and only restyle it.
void applyTheme(QWidget* root, Brightness brightness, bool television) {
  loadFonts();
  // The focus rings the style sheet draws need the keyboard's focus marked.
  followInputKind();
  // Marks the root so brightnessOf on any descendant, and so colorsOf in paint code, resolves to
  // this brightness.
  root->setProperty(kBrightnessProperty, brightness == Brightness::dark ? 1 : 0);
  // The style sheet first: replacing it puts back the palette the widget had before it.
  root->setStyleSheet(styleSheet(brightness, television));
  root->setPalette(palette(brightness));
  // Only a window fills its background from the palette; a themed child root does not fill its own
  // and shows its parent behind it.
  root->setAutoFillBackground(root->isWindow());
  root->setFont(textFont(TextRole::bodyMedium));
  // Restyling gives a widget that inherits its font from a container the application's font
  // instead, so that font is the theme's own too.
  QApplication::setFont(textFont(TextRole::bodyMedium));
}

// Indexed by the enum's integer value, so this list's order has to follow ButtonVariant's; variant
// must be one of these six.
void setButtonVariant(QWidget* button, ButtonVariant variant) {
  static const char* const names[] = {"filled", "outlined", "text",
                                      "icon",   "danger",   "dangerOutlined"};
  button->setProperty("variant", QString::fromLatin1(names[static_cast<int>(variant)]));
  // Setting the property alone does not restyle; unpolish and polish make the style re-read the
  // style sheet so the new variant's selectors apply at once.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

}  // namespace ui
