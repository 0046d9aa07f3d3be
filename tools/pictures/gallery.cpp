// Renders the shared screen pieces, the kit and the colour table in light and dark to PNG files,
// so a person can look them over: marlune-ui-pictures gallery OUT_DIR; `marlune-ui-pictures locations
// OUT_DIR` renders the location browser instead.
#include "pictures.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "gallery_locations.h"
#include "app/ui/foundation/animated_switch.h"
#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/flow_layout.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/access_tier_badge.h"
#include "app/ui/foundation/country_flag_badge.h"
#include "app/ui/foundation/marlune_brand_mark.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/protocol_choice_tile.h"
#include "app/ui/foundation/setting_toggle_row.h"
#include "app/ui/foundation/settings_row.h"
#include "app/ui/foundation/settings_section.h"
#include "app/ui/foundation/status_badge.h"
#include "app/ui/foundation/theme_choice_chip.h"
#include "app/ui/foundation/remote_focusable.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/window_icon.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_overlay.h"
#include "platform/clock.h"

using namespace ui;

namespace {

// Muted labelMedium text, used both for the capitalised section titles on the page and for the
// caption under each sample.
QLabel* caption(const QString& text, QWidget* parent = nullptr) {
  return plainLabel(text, TextRole::labelMedium, parent, {.muted = true});
}

// No parent is passed; the page's layout takes the label when it is added.
QLabel* heading(const QString& text) { return plainLabel(text, TextRole::headlineSmall); }

// One labelled example.
QWidget* sample(const QString& label, QWidget* piece) {
  // The piece sits above its caption and is left-aligned, so it keeps its own width instead of
  // stretching to the caption's width.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(piece, 0, Qt::AlignLeft);
  layout->addWidget(caption(label));
  return box;
}

// Each widget is top-aligned, and the trailing stretch packs them to the left, so pieces keep
// their preferred widths rather than spreading across the 1240-wide page. Spacing is 20 by
// default; the dialog's buttons use 8.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 20) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignTop);
  layout->addStretch(1);
  return box;
}

// A fixed 118×74 tile: a 40-high rounded colour block, the entry name in the band starting at y 44
// (14 high), and the hex code starting at y 58 (16 high). 58 + 16 = 74, so the three parts fill
// the height exactly.
class Swatch : public QWidget {
 public:
  Swatch(QString name, QColor color) : name_(std::move(name)), color_(color) {
    setFixedSize(118, 74);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(this), 1));
    p.setBrush(color_);
    // The 0.5 offset puts the 1-pixel border on pixel centres so antialiasing keeps it sharp;
    // width − 1 keeps the right edge inside the widget.
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, 40), 10, 10);
    p.setPen(colorsOf(this).text);
    p.setFont(textFont(TextRole::labelSmall));
    p.drawText(QRect(0, 44, width(), 14), Qt::AlignLeft, name_);
    p.setPen(mutedText(this));
    p.setFont(textFont(TextRole::bodySmall));
    // QColor::name gives the #rrggbb form without alpha, upper-cased here.
    p.drawText(QRect(0, 58, width(), 16), Qt::AlignLeft, color_.name().toUpper());
  }

 private:
  QString name_;
  QColor color_;
};

// Colours come from colors(b) rather than from the widget, so the values shown match the
// brightness passed in even before the page is themed. The 17 entries fill a nine-column grid by i
// / 9 and i % 9: "text" at i = 8 ends the first row, and "input fill" at i = 9 starts the second,
// which holds eight.
QWidget* swatches(Brightness b) {
  const ColorTable& t = colors(b);
  const std::pair<const char*, QColor> entries[] = {
      {"primary", t.primary},
      {"secondary", t.secondary},
      {"tertiary", t.tertiary},
      {"surface", t.surface},
      {"highest container", t.surfaceContainerHighest},
      {"page background", t.pageBackground},
      {"card", t.card},
      {"divider", t.divider},
      {"text", t.text},
      {"input fill", t.inputFill},
      {"input outline", t.inputOutline},
      {"muted text", t.mutedText},
      {"border", t.border},
      {"muted surface", t.mutedSurface},
      {"accent", t.accent},
      {"error", t.error},
      {"on error", t.onError},
  };
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  int i = 0;
  for (const auto& [name, color] : entries) {
    grid->addWidget(new Swatch(QString::fromLatin1(name), color), i / 9, i % 9);
    ++i;
  }
  return box;
}

// The written sizes and weights are fixed strings, not read back from textFont, so they do not
// follow a change to a role.
QWidget* typeScale() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  const std::pair<const char*, TextRole> roles[] = {
      {"Headline small 24/700", TextRole::headlineSmall},
      {"Title large 22", TextRole::titleLarge},
      {"Title medium 16/700", TextRole::titleMedium},
      {"Body large 16", TextRole::bodyLarge},
      {"Body medium 14", TextRole::bodyMedium},
      {"Label small 11/700", TextRole::labelSmall},
  };
  for (const auto& [text, role] : roles) {
    auto* label = new QLabel(QString::fromLatin1(text));
    label->setFont(textFont(role));
    layout->addWidget(label);
  }
  return box;
}

// The icon is white on a filled button and a fixed teal otherwise, whatever the brightness.
// StrongFocus lets the button take focus both by tab and by click.
QPushButton* button(const QString& text, ButtonVariant variant, const QString& icon = {}) {
  auto* b = new QPushButton(text);
  setButtonVariant(b, variant);
  if (!icon.isEmpty())
    b->setIcon(
        ui::icon(icon, variant == ButtonVariant::filled ? QColor(Qt::white) : QColor(0x0F766E)));
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

// Paints the page background with a 1-pixel border. The rect is shrunk by one on the right and
// bottom so the pen's line stays inside the widget.
class PageBox : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), colorsOf(this).pageBackground);
    p.setPen(borderColor(this));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// A small window-like frame hosting an overlay, so the overlay shows in the picture.
QWidget* overlayHost(const QString& what, bool sheet, platform::Timers& timers) {
  // The host has no layout: the background label is placed by hand, and the message area or
  // overlay is laid over it.
  auto* host = new PageBox;
  host->setFixedSize(360, 240);
  auto* back = new QLabel(QStringLiteral("Page behind"), host);
  back->move(16, 12);
  // The message case returns early and opens no overlay. Every other value of `what` builds the
  // dialog or the sheet, and the `sheet` flag alone picks between them.
  if (what == u"message") {
    auto* area = new MessageArea(host, timers);
    area->showMessage(
        QStringLiteral("Could not open https://marlune-vpn.example/privacy-policy. "
                       "Open it in your browser."));
    return host;
  }
  // The content is built without a parent and handed to ModalOverlay::open below.
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title =
      new QLabel(sheet ? QStringLiteral("Choose protocol") : QStringLiteral("Delete account?"));
  title->setFont(textFont(TextRole::titleMedium));
  layout->addWidget(title);
  if (sheet) {
    layout->addWidget(
        new ProtocolChoiceTile(true, QStringLiteral("Auto"), std::nullopt, std::nullopt, {}));
    layout->addWidget(new ProtocolChoiceTile(false, QStringLiteral("WireGuard"), std::nullopt,
                                             QStringLiteral("Free"), {}));
  } else {
    // The minimum width gives the two-line clamp a width to wrap against inside the plain vertical
    // layout.
    auto* body = new ClampedLabel(
        QStringLiteral("This removes the account and its devices. It cannot be undone."), 2);
    body->setMinimumWidth(240);
    layout->addWidget(body);
    layout->addWidget(row({button(QStringLiteral("Cancel"), ButtonVariant::text),
                           button(QStringLiteral("Delete"), ButtonVariant::filled)},
                          8));
  }
  // The placement follows the same flag that chose the content: a bottom sheet for the protocol
  // tiles, a centred dialog for the delete question.
  ModalOverlay::Options options;
  options.placement =
      sheet ? ModalOverlay::Placement::bottomSheet : ModalOverlay::Placement::center;
  ModalOverlay::open(host, content, options);
  return host;
}

// Builds one untheme'd page, 1240 wide, with the sections stacked top to bottom. The caller
// applies the theme and sizes the height. Some pieces read colours straight from colors(b), so
// they already match the brightness.
QWidget* gallery(Brightness b, platform::Timers& timers) {
  auto* page = new QWidget;
  page->setFixedWidth(1240);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(32, 28, 32, 32);
  layout->setSpacing(18);
  layout->addWidget(heading(b == Brightness::dark ? QStringLiteral("MarluneVPN pieces — dark")
                                                  : QStringLiteral("MarluneVPN pieces — light")));

  layout->addWidget(caption(QStringLiteral("COLOUR TABLE")));
  layout->addWidget(swatches(b));

  // The connected and connecting badges use fixed colours in both brightnesses; only the error
  // badge takes its colours from the table.
  auto* badgeRow = row({
      sample(QStringLiteral("StatusBadge connected"),
             new StatusBadge(QStringLiteral("Connected"), QColor(0x0F766E), QColor(Qt::white))),
      sample(QStringLiteral("StatusBadge connecting"),
             new StatusBadge(QStringLiteral("Connecting"), QColor(0xFEF3C7), QColor(0x92400E))),
      sample(QStringLiteral("StatusBadge error"),
             new StatusBadge(QStringLiteral("Error"), colors(b).error, colors(b).onError)),
      sample(QStringLiteral("AccessTierBadge"), new AccessTierBadge(QStringLiteral("Free"))),
      sample(QStringLiteral("AccessTierBadge"), new AccessTierBadge(QStringLiteral("Locked"))),
      sample(QStringLiteral("Brand mark 56"), new MarluneBrandMark(56, 16)),
      sample(QStringLiteral("Brand mark, border + shadow"),
             new MarluneBrandMark(56, 16, colors(b).mutedSurface, QPen(colors(b).border, 1),
                                  {Shadow{QColor(0, 0, 0, 40), 12, {0, 6}}})),
  });
  layout->addWidget(caption(QStringLiteral("BADGES AND BRAND")));
  layout->addWidget(badgeRow);

  layout->addWidget(caption(QStringLiteral("COUNTRY FLAG BADGE (size 28, radius 6)")));
  // The first argument is the code and the second the flag text. The samples mix empty, spaced,
  // three-letter, lower-case and unknown values so the odd cases can be seen next to the plain
  // ones.
  layout->addWidget(row({
      sample(QStringLiteral("DE indicators + more"),
             new CountryFlagBadge(QString(), QStringLiteral("🇩🇪✈"), 28, 6)),
      sample(QStringLiteral("\" de \""),
             new CountryFlagBadge(QString(), QStringLiteral(" de "), 28, 6)),
      sample(QStringLiteral("deu / us"),
             new CountryFlagBadge(QStringLiteral("us"), QStringLiteral("deu"), 28, 6)),
      sample(QStringLiteral("JP"), new CountryFlagBadge(QStringLiteral("JP"), QString(), 28, 6)),
      sample(QStringLiteral("BR 40"), new CountryFlagBadge(QStringLiteral("br"), QString(), 40, 8)),
      sample(QStringLiteral("white flag / Unknown"),
             new CountryFlagBadge(QStringLiteral("Unknown"), QStringLiteral("🏳"), 28, 6)),
      sample(QStringLiteral("D indicator + x"),
             new CountryFlagBadge(QString(), QStringLiteral("🇩x"), 28, 6)),
      sample(QStringLiteral("placeholder 40"), new CountryFlagBadge(QString(), QString(), 40, 8)),
  }));

  // Settings building blocks.
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  auto* chips = new QWidget;
  auto* chipsLayout = new QHBoxLayout(chips);
  chipsLayout->setContentsMargins(0, 0, 0, 0);
  // Light is marked selected in the light picture and Dark in the dark one; System is never marked
  // selected.
  chipsLayout->addWidget(
      new ThemeChoiceChip(QStringLiteral("System"), QStringLiteral("brightness_auto"), false, {}));
  chipsLayout->addWidget(new ThemeChoiceChip(QStringLiteral("Light"), QStringLiteral("light_mode"),
                                             b == Brightness::light, {}));
  chipsLayout->addWidget(new ThemeChoiceChip(QStringLiteral("Dark"), QStringLiteral("dark_mode"),
                                             b == Brightness::dark, {}));
  auto* wide = new SettingsRow(
      QStringLiteral("Appearance"),
      QStringLiteral("Wide row (600): the control shares the title's line."), chips);
  rowsLayout->addWidget(wide);
  auto* narrow =
      new SettingsRow(QStringLiteral("Launch at startup"),
                      QStringLiteral("Narrow row (420): the control goes under the texts."),
                      button(QStringLiteral("Open settings"), ButtonVariant::outlined,
                             QStringLiteral("open_in_new")));
  // Held to 420 by the margin of its cell: rows take their height from the cell's width.
  auto* narrowCell = new QWidget;
  auto* narrowLayout = new QVBoxLayout(narrowCell);
  // The right margin of 180 takes a 600-wide cell down to 600 − 180 = 420, so the narrow layout
  // shows only while the section's rows are about 600 wide.
  narrowLayout->setContentsMargins(0, 0, 180, 0);
  narrowLayout->addWidget(narrow);
  rowsLayout->addWidget(narrowCell);
  // Both toggle states are shown, on and off.
  rowsLayout->addWidget(new SettingToggleRow(QStringLiteral("Kill switch"), true, {}));
  rowsLayout->addWidget(new SettingToggleRow(QStringLiteral("Launch at startup"), false, {}));
  auto* section =
      new SettingsSection(QStringLiteral("Appearance and start"),
                          QStringLiteral("SettingsSection holding rows and toggle rows."), rows);

  auto* tiles = new QWidget;
  auto* tilesLayout = new QVBoxLayout(tiles);
  tilesLayout->setContentsMargins(0, 0, 0, 0);
  tilesLayout->setSpacing(8);
  tilesLayout->addWidget(new ProtocolChoiceTile(true, QStringLiteral("Auto"),
                                                QStringLiteral("Best protocol for this location"),
                                                std::nullopt, {}));
  tilesLayout->addWidget(new ProtocolChoiceTile(false, QStringLiteral("WireGuard"),
                                                QStringLiteral("Fast and modern"),
                                                QStringLiteral("Free"), {}));
  // The long name and the Locked tag show how a tile cuts its title and places its tag.
  tilesLayout->addWidget(new ProtocolChoiceTile(
      false, QStringLiteral("OpenVPN (TCP) with a very long name that has to be cut short"),
      std::nullopt, QStringLiteral("Locked"), {}));
  auto* tilePanel = new Panel(tiles, QMargins(16, 16, 16, 16), 20);
  layout->addWidget(caption(QStringLiteral("SETTINGS PIECES AND PROTOCOL TILES (in a Panel)")));
  // Not top-aligned: an aligned cell would size the section by its width-blind hint.
  auto* pieces = new QWidget;
  // Stretch 3 and 2 share the width between the section and the tiles, with the section taking the
  // larger part. The tile column's own stretch below the panel keeps the panel at the top without
  // aligning the cell.
  auto* piecesLayout = new QHBoxLayout(pieces);
  piecesLayout->setContentsMargins(0, 0, 0, 0);
  piecesLayout->setSpacing(20);
  piecesLayout->addWidget(section, 3);
  auto* tileColumn = new QVBoxLayout;
  tileColumn->addWidget(tilePanel);
  tileColumn->addStretch(1);
  piecesLayout->addLayout(tileColumn, 2);
  layout->addWidget(pieces);

  // Kit.
  auto* on = new AnimatedSwitch;
  on->setValue(true);
  auto* off = new AnimatedSwitch;
  auto* disabled = new AnimatedSwitch;
  // The disabled switch is also set on, so the picture shows the on state greyed out.
  disabled->setValue(true);
  disabled->setEnabled(false);
  auto* elided = new ElidedLabel(QStringLiteral("Frankfurt am Main, Germany — premium node 12"));
  // 180 is narrower than the text, so the label shows its ellipsis.
  elided->setFixedWidth(180);
  auto* clamped = new ClampedLabel(
      QStringLiteral("A clamped label wraps its text over at most two lines and cuts the rest "
                     "with an ellipsis so cards keep their height."),
      2);
  clamped->setFixedWidth(220);
  auto* flow = new QWidget;
  auto* flowLayout = new FlowLayout(flow, 6, 6);
  for (const char* word : {"Streaming", "Gaming", "P2P", "Privacy", "Static IP", "Double hop"}) {
    flowLayout->addWidget(
        new StatusBadge(QString::fromLatin1(word), colors(b).mutedSurface, colors(b).text));
  }
  flow->setFixedWidth(220);
  // The flow's height depends on its width. Fixing both here gives it its real height in the
  // top-aligned row, where the row would otherwise give it only its hint.
  flow->setFixedHeight(flowLayout->heightForWidth(220));
  layout->addWidget(caption(QStringLiteral("KIT")));
  layout->addWidget(row({
      sample(QStringLiteral("switch on"), on),
      sample(QStringLiteral("switch off"), off),
      sample(QStringLiteral("switch disabled"), disabled),
      sample(QStringLiteral("spinner 16/2"), new Spinner(16, 2)),
      sample(QStringLiteral("spinner 28/3"), new Spinner(28, 3)),
      sample(QStringLiteral("elided label (180)"), elided),
      sample(QStringLiteral("clamped label (2 lines)"), clamped),
      sample(QStringLiteral("flow layout (220)"), flow),
  }));

  // One empty field shows the placeholder; the other shows the filled look.
  auto* field = new QLineEdit;
  field->setPlaceholderText(QStringLiteral("Email address"));
  field->setFixedWidth(240);
  auto* filled = new QLineEdit(QStringLiteral("user@example.com"));
  filled->setFixedWidth(240);
  layout->addWidget(row({
      sample(QStringLiteral("filled button"),
             button(QStringLiteral("Connect"), ButtonVariant::filled,
                    QStringLiteral("power_settings_new"))),
      sample(QStringLiteral("outlined button"),
             button(QStringLiteral("Cancel"), ButtonVariant::outlined)),
      sample(QStringLiteral("text button"),
             button(QStringLiteral("Choose another"), ButtonVariant::text)),
      sample(QStringLiteral("input, empty"), field),
      sample(QStringLiteral("input, filled"), filled),
  }));

  // Focus, overlays, window icon.
  auto* card = new Panel(new QLabel(QStringLiteral("Stat card")), QMargins(14, 10, 14, 10), 16);
  // The object name is how galleryPictures finds this widget to focus it once layout is done.
  auto* focusable = new RemoteFocusable({}, card, 16);
  focusable->setFixedSize(170, 74);
  focusable->setObjectName(QStringLiteral("gallery-remote-focusable"));
  // Left empty here; galleryPictures looks it up by name and sets the composed picture of the
  // three television buttons.
  auto* tvBox = new QLabel;
  tvBox->setObjectName(QStringLiteral("gallery-tv"));
  auto* icons = new QWidget;
  auto* iconsLayout = new QHBoxLayout(icons);
  iconsLayout->setContentsMargins(0, 0, 0, 0);
  // One 64-pixel icon per badge state, each captioned with that state's name.
  for (BadgeState s : {BadgeState::clear, BadgeState::connecting, BadgeState::connected}) {
    auto* image = new QLabel;
    image->setPixmap(windowIconPixmap(s, 64));
    iconsLayout->addWidget(sample(name(s), image));
  }
  layout->addWidget(caption(QStringLiteral("FOCUS (television), WINDOW ICON PER BADGE STATE")));
  layout->addWidget(row(
      {sample(QStringLiteral("remote focusable, focused"), focusable),
       sample(QStringLiteral("television: focused filled, focused outlined, not focused"), tvBox),
       icons}));

  layout->addWidget(
      caption(QStringLiteral("WINDOW SERVICES: message area, modal overlay, bottom sheet")));
  // The three hosts show the message area, a centred dialog and a bottom sheet side by side.
  layout->addWidget(row({overlayHost(QStringLiteral("message"), false, timers),
                         overlayHost(QStringLiteral("dialog"), false, timers),
                         overlayHost(QStringLiteral("sheet"), true, timers)}));
  layout->addWidget(caption(QStringLiteral("TYPE SCALE (Plus Jakarta Sans)")));
  layout->addWidget(typeScale());
  return page;
}

// Only one widget has focus at a time, so each focused television button is shot on its own.
QPixmap televisionButtons(Brightness b) {
  // Same three buttons every time; only the focused one changes between the shots.
  const QList<std::pair<QString, ButtonVariant>> buttons = {
      {QStringLiteral("Use Auto"), ButtonVariant::filled},
      {QStringLiteral("Cancel"), ButtonVariant::outlined},
      {QStringLiteral("Choose another"), ButtonVariant::text}};
  QList<QPixmap> shots;
  // Each pass builds a fresh top-level box on the stack, which is destroyed at the end of the pass
  // after it has been grabbed.
  for (int focused = 0; focused < 3; ++focused) {
    QWidget box;
    auto* layout = new QHBoxLayout(&box);
    layout->setContentsMargins(4, 4, 4, 4);
    QPushButton* target = nullptr;
    for (int i = 0; i < 3; ++i) {
      QPushButton* b2 = button(buttons[i].first, buttons[i].second);
      layout->addWidget(b2);
      if (i == focused) target = b2;
    }
    // The theme goes on before show, so the first paint already uses it.
    applyTheme(&box, b, true);
    box.show();
    // The window is made active and given one event pass, so the focus ring is painted before the
    // grab.
    QApplication::setActiveWindow(&box);
    target->setFocus();
    QApplication::processEvents();
    shots << box.grab();
  }
  // All three shots hold the same buttons, so the first shot's size is used for every strip. For
  // 400×52 shots the result is 400×156, with strips drawn at y 0, 52 and 104 on the page
  // background.
  QPixmap all(shots[0].width(), shots[0].height() * 3);
  all.fill(colors(b).pageBackground);
  QPainter p(&all);
  for (int i = 0; i < 3; ++i) p.drawPixmap(0, i * shots[0].height(), shots[i]);
  return all;
}

}  // namespace

int galleryPictures(int argc, char** argv) {
  // The platform is chosen when QApplication is built, so offscreen must be set before it, and
  // only when the caller has not picked a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The output directory defaults to the current directory. A second argument of "locations"
  // switches to the location browser, and the exit code reports whether it saved.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  platform::QtTimers timers;
  if (argc > 2 && QString::fromLocal8Bit(argv[2]) == u"locations") {
    return saveLocationGallery(out, timers) ? 0 : 1;
  }
  // For each brightness: build the page, theme it, fill the television picture, size and show it,
  // settle the layout, focus the card, then grab and save.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    QWidget* page = gallery(b, timers);
    // The television focus look is shown on its own box.
    applyTheme(page, b, false);
    if (auto* tv = page->findChild<QLabel*>(QStringLiteral("gallery-tv"))) {
      tv->setPixmap(televisionButtons(b));
    }
    // adjustSize gives a first size from the hint before the window is shown.
    page->adjustSize();
    page->show();
    QApplication::setActiveWindow(page);
    page->activateWindow();
    QApplication::processEvents();
    // Rows whose height depends on their width know it after the first layout.
    for (int pass = 0; pass < 2; ++pass) {
      // The width stays fixed at 1240; each pass sets the height from heightForWidth, and the
      // second pass catches rows that grew after the first resize.
      page->resize(page->width(), page->heightForWidth(page->width()));
      QApplication::processEvents();
    }
    if (auto* f = page->findChild<QWidget*>(QStringLiteral("gallery-remote-focusable"))) {
      // Focus is set only after the layout settles, so the ring is drawn around the card at its
      // final place; the event pass that follows paints it before the grab.
      f->setFocus();
    }
    QApplication::processEvents();
    const QString path =
        QDir(out).filePath(b == Brightness::dark ? QStringLiteral("gallery-dark.png")
                                                 : QStringLiteral("gallery-light.png"));
    const QPixmap shot = page->grab();
    // A failed save returns 1 at once, so a failure on the light page stops before the dark one is
    // drawn.
    if (!shot.save(path)) return 1;
    std::printf("saved %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    // The page is a top-level widget with no parent, so deleting it frees every piece before the
    // next brightness is built.
    delete page;
  }
  return 0;
}
