// The location browser and the full-page chooser. The list builds widgets only for the rows in
// view (rows have fixed heights), so a catalog of thousands of servers filters as fast as one
// types.
#include "app/ui/server_views.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <map>

#include "app/home/server_rules.h"
#include "app/ui/art.h"
#include "app/ui/kit.h"
#include "app/ui/shared_pieces.h"
#include "app/ui/television_focus.h"
#include "app/ui/theme.h"

namespace ui {

namespace {

using namespace std::chrono_literals;

// The outline stays this long after a reveal.
constexpr auto kRevealHighlight = 900ms;
// Length in ms of each outline fade. The reveal timer and the fade-in start together, so with the
// 900 ms hold the outline is fully shown for about 680 ms before it fades out.
constexpr int kHighlightFadeMs = 220;
// Length in ms of one fold or unfold of a row's exact servers. Every frame of it calls
// ServerListView::place, which moves everything below the row.
constexpr int kExactServersFadeMs = 180;
// Without fillHeight the list shrinks to its content up to this height.
constexpr int kListMaxHeight = 440;
// Corner radius of the reveal outline. The glow rings inside it shrink this radius by their own
// inset.
constexpr int kListRadius = 16;

// Selected rows: an indigo tint and outline; presses and keyboard focus use it lighter.
const QColor kSelectionAccent(0x6366F1);
// Alpha of kSelectionAccent behind a selected row, picked by the theme's brightness in
// ServerTile::paintEvent.
constexpr qreal kSelectedFillLight = 0.06;
constexpr qreal kSelectedFillDark = 0.13;
// kPressFill also tints ExactServerToggle under the mouse. kFocusFill is laid over a row that has
// keyboard focus.
constexpr qreal kPressFill = 0.08;
constexpr qreal kFocusFill = 0.05;
// Hover backgrounds for rows that are not selected. A selected row ignores hover.
const QColor kHoverLight(0xF0F7FB);
const QColor kHoverDark(0x152234);
// Chips and the reveal outline.
const QColor kTeal(0x0F8B7F);
// Peak alpha of the reveal outline's stroke. It is multiplied by the fade's current strength.
constexpr qreal kRevealOutlineOpacity = 0.45;

// Rows, chips and pills take focus from the keyboard only, so a click leaves it where it was
// (in the search field while one types and picks).
constexpr Qt::FocusPolicy kTapFocus = Qt::TabFocus;

// Corner radius handed to CountryFlagBadge.
constexpr int kFlagRadius = 5;
// Each helper returns the dense value when compact is true. place() positions items with
// headingHeight, rowSpacing and sectionGap, so widgets must not be taller than these.
int flagSize(bool compact) { return compact ? 22 : 26; }
int tileRadius(bool compact) { return compact ? 12 : 14; }
int rowSpacing(bool compact) { return compact ? 4 : 6; }
int sectionGap(bool compact) { return compact ? 6 : 10; }
// Left offset of exact-server tiles inside NestedServers, so they read as children of the row
// above.
int nestedIndent(bool compact) { return compact ? 16 : 24; }
int headingHeight(bool compact) { return compact ? 22 : 26; }

// Takes the colour by value, so the caller's colour is unchanged. The alpha (0..1) replaces the
// old one and is not multiplied into it.
QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(alpha);
  return c;
}

// PlainText keeps a title passed in through Inputs from being read as rich text.
QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(textFont(role));
  return label;
}

// A copy of the role's font with bold weight. The shared role font itself is not changed.
QFont boldFont(TextRole role) {
  QFont f = textFont(role);
  f.setWeight(QFont::Bold);
  return f;
}

// One glyph of the icon set, tinted by a colour read at paint time so it follows the theme.
class Glyph : public QWidget {
 public:
  // A fixed square that lets mouse events through, so a click on the icon reaches the tile or
  // button beneath it.
  Glyph(QString name, int size, std::function<QColor(const QWidget*)> color,
        QWidget* parent = nullptr)
      : QWidget(parent), name_(std::move(name)), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // The colour function is called on every paint, so a theme change shows after the next repaint
  // without rebuilding the glyph.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, QRectF(rect()), name_, color_(this));
  }

 private:
  QString name_;
  std::function<QColor(const QWidget*)> color_;
};

// Adaptors that match Glyph's colour signature, so they can be passed by name.
QColor mutedOf(const QWidget* w) { return mutedText(w); }
QColor primaryOf(const QWidget* w) { return colorsOf(w).primary; }

// The tap's handler runs after the event that caused it has been handled, so whatever it
// rebuilds or closes is not the widget still handling that event.
void later(QObject* context, std::function<void()> fn) {
  // Queued: the functor runs from the event loop of context's thread. Qt drops the call if context
  // is destroyed before then.
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

// --- ExactServerToggle ---

ExactServerToggle::ExactServerToggle(int count, bool expanded, std::function<void()> onTap,
                                     bool compact, QWidget* parent)
    : QAbstractButton(parent), expanded_(expanded), compact_(compact) {
  // The label is the count followed by " servers". sizeHint measures this text.
  setText(QString::number(count) + QStringLiteral(" servers"));
  // The tooltip and arrow are fixed when the toggle is built. ServerListView builds a new toggle
  // on every model change, so both follow the current fold state.
  setToolTip(expanded ? QStringLiteral("Hide exact servers")
                      : QStringLiteral("Choose an exact server"));
  setFont(textFont(TextRole::labelMedium));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(kTapFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A null onTap makes the click do nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// Width is a 10 px left pad, the text, a 2 px gap, the arrow and a 6 px right pad. For example, 60
// px of text in normal mode gives 10+60+2+18+6 = 96 by 28.
QSize ExactServerToggle::sizeHint() const {
  const QFontMetrics fm(font());
  const int arrow = compact_ ? 16 : 18;
  return {10 + fm.horizontalAdvance(text()) + 2 + arrow + 6, compact_ ? 24 : 28};
}

void ExactServerToggle::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = t.mutedSurface;
  // Pressed and hovered share one light accent fill. Otherwise the pill uses the muted surface.
  if (isDown() || underMouse()) fill = withAlpha(kSelectionAccent, kPressFill);
  p.setBrush(fill);
  // The border turns primary only while the pill has keyboard focus.
  p.setPen(QPen(hasFocus() ? t.primary : t.border, 1));
  // A radius of half the height makes the ends fully round.
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setPen(t.text);
  p.setFont(font());
  const int arrow = compact_ ? 16 : 18;
  // The text box leaves 10 px on the left and arrow+8 on the right, the same sums as sizeHint, so
  // at its hinted width the text just fits.
  p.drawText(QRect(10, 0, width() - 10 - arrow - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
  // The arrow sits 6 px from the right edge and is centred vertically. It points up when expanded
  // and down when folded.
  paintIcon(p, QRectF(width() - arrow - 6, (height() - arrow) / 2.0, arrow, arrow),
            expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), t.mutedText);
}

// --- ServerTile ---

ServerTile::ServerTile(const VpnServer& server, bool selected, std::function<void()> onTap,
                       bool compact, ExactServerToggle* trailing, QWidget* parent)
    : QAbstractButton(parent), selected_(selected), compact_(compact), trailing_(trailing) {
  // The object name carries the profile id, so each row can be found by name.
  setObjectName(QStringLiteral("marlune-location-row-") + server.profile().id());
  setText(server.displayName());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(kTapFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // ServerListView positions rows by heightFor without measuring them, so the tile's height must
  // equal it.
  setFixedHeight(heightFor(compact));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(compact ? 10 : 12, 0, compact ? 8 : 12, 0);
  row->setSpacing(compact ? 10 : 12);
  // The flag lets mouse events through, so a click on it presses the tile.
  auto* flag = new CountryFlagBadge(server.profile().country(), server.profile().flagEmoji(),
                                    flagSize(compact), kFlagRadius, this);
  flag->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(flag, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // Stretches above and below centre the name and subtitle vertically in the fixed height.
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  auto* name = new ElidedLabel(server.displayName(), this);
  name->setObjectName(QStringLiteral("marlune-location-name"));
  name->setFont(compact ? boldFont(TextRole::titleSmall) : textFont(TextRole::titleSmall));
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->addWidget(name, 0);
  // selected_ is fixed at construction. A change of selection shows only because the list builds
  // new tiles on every model change.
  if (selected) {
    auto* check = new Glyph(
        QStringLiteral("check"), 16, [](const QWidget*) { return kSelectionAccent; }, this);
    check->setObjectName(QStringLiteral("marlune-location-check"));
    top->addWidget(check, 0, Qt::AlignVCenter);
  }
  top->addStretch(1);
  texts->addLayout(top);
  // Found by this object name in paintEvent so its colour can be set from the theme.
  auto* subtitle = new ElidedLabel(server.subtitle(), this);
  subtitle->setObjectName(QStringLiteral("marlune-location-subtitle"));
  subtitle->setFont(textFont(TextRole::bodySmall));
  subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(subtitle);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  // The pill is reparented into the tile and deleted with it. The pill handles its own clicks, so
  // a tap on it toggles the fold without selecting the row.
  if (trailing_) {
    trailing_->setParent(this);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
  }
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

int ServerTile::heightFor(bool compact) { return compact ? 52 : 60; }

// Width comes from the layout. Height is always the fixed row height.
QSize ServerTile::sizeHint() const { return {layout()->sizeHint().width(), heightFor(compact_)}; }

// Repaints only when the hover state actually changes.
void ServerTile::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  update();
}

// Hover is tracked from enter and leave events and read in paintEvent.
void ServerTile::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QAbstractButton::enterEvent(event);
}

void ServerTile::leaveEvent(QEvent* event) {
  setHovered(false);
  QAbstractButton::leaveEvent(event);
}

void ServerTile::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  const bool dark = brightnessOf(this) == Brightness::dark;
  // The subtitle's colour is set again on every paint, so it follows a theme change.
  if (auto* sub = findChild<ElidedLabel*>(QStringLiteral("marlune-location-subtitle"))) {
    sub->setColor(t.mutedText);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal r = tileRadius(compact_);
  // Selection takes precedence over hover. A row that is neither selected nor hovered draws no
  // background.
  if (selected_) {
    p.setBrush(withAlpha(kSelectionAccent, dark ? kSelectedFillDark : kSelectedFillLight));
    p.setPen(QPen(kSelectionAccent, 1));
    p.drawRoundedRect(box, r, r);
  } else if (hovered_) {
    p.setBrush(dark ? kHoverDark : kHoverLight);
    p.setPen(QPen(t.border, 1));
    p.drawRoundedRect(box, r, r);
  }
  // A press or keyboard focus lays an extra tint over whatever was drawn, with no outline. A press
  // uses the stronger fill.
  if (isDown() || hasFocus()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(kSelectionAccent, isDown() ? kPressFill : kFocusFill));
    p.drawRoundedRect(box, r, r);
  }
}

// --- Category chips ---

class ServerCategoryChip : public QAbstractButton {
 public:
  // The chip calls onTap on click. The strip's onTap defers the actual choice through later().
  ServerCategoryChip(const QString& label, bool compact, std::function<void()> onTap,
                     QWidget* parent = nullptr)
      : QAbstractButton(parent), compact_(compact) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(kTapFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }
  // Sets the "selected" property so style sheets can match it. It calls updateGeometry because a
  // bold label is wider, so the sizeHint changes.
  void setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setProperty("selected", selected);
    updateGeometry();
    update();
  }
  bool selected() const { return selected_; }
  // The label's width in the current font plus 24 or 28 px of padding. The font turns bold when
  // the chip is selected.
  QSize sizeHint() const override {
    const QFontMetrics fm(labelFont());
    return {fm.horizontalAdvance(text()) + (compact_ ? 24 : 28), compact_ ? 28 : 32};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    const bool dark = brightnessOf(this) == Brightness::dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A selected chip gets a teal tint and border, stronger on dark themes.
    if (selected_) {
      p.setBrush(withAlpha(kTeal, dark ? 0.22 : 0.12));
      p.setPen(QPen(kTeal, 1));
    } else {
      p.setBrush(underMouse() ? t.surfaceContainerHighest : t.mutedSurface);
      p.setPen(QPen(t.border, 1));
    }
    // Keyboard focus replaces the border with a 2 px primary pen in either state.
    if (hasFocus()) p.setPen(QPen(t.primary, 2));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(labelFont());
    p.setPen(selected_ ? t.text : t.mutedText);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  // Label role depends on density. It is bold when the chip is selected.
  QFont labelFont() const {
    QFont f = textFont(compact_ ? TextRole::labelMedium : TextRole::labelLarge);
    if (selected_) f.setWeight(QFont::Bold);
    return f;
  }
  bool compact_;
  bool selected_ = false;
};

// "All" and one chip per category in a strip that scrolls sideways; a mouse can drag it, and
// the wheel moves it sideways.
class ServerCategoryStrip : public QScrollArea {
 public:
  ServerCategoryStrip(bool compact, std::function<void(std::optional<QString>)> onSelected,
                      QWidget* parent = nullptr)
      : QScrollArea(parent), compact_(compact), onSelected_(std::move(onSelected)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chips' content widget follows the viewport's height. The scroll bars are hidden, so only
    // dragging and the wheel move it sideways.
    setWidgetResizable(true);
    setFixedHeight(compact ? 28 : 32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click on a chip would otherwise give the strip the focus.
    setFocusPolicy(Qt::NoFocus);
    // Mouse dragging of the strip is set up by enableDragScrolling.
    enableDragScrolling(this);
  }

  // The old row of chips is hidden at once and deleted from the event loop instead of immediately.
  // chips_ is cleared so no pointer to it remains.
  void setCategories(const std::vector<ServerCategoryFilter>& categories) {
    if (QWidget* old = takeWidget()) {
      old->hide();
      old->deleteLater();
    }
    chips_.clear();
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact_ ? 6 : 8);
    // "All" has no slug, so choosing it clears the category. Its object name ends in "all".
    add(row, QStringLiteral("All"), std::nullopt);
    for (const auto& c : categories) add(row, c.label, c.slug);
    row->addStretch(1);
    setWidget(content);
    // Applies the last chosen slug to the new chips. If that slug has no chip any more, no chip is
    // shown chosen until the browser's rebuild calls showChosen.
    showChosen(chosen_);
  }

  void showChosen(const std::optional<QString>& slug) {
    chosen_ = slug;
    // Compares the optionals, so a nullopt chosen slug marks only the "All" chip.
    for (const auto& [chipSlug, chip] : chips_) chip->setSelected(chipSlug == slug);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    // The horizontal wheel delta is used when present, else the vertical one, halved. A downward
    // notch of −120 raises the scroll value by 60 px, towards the end of the strip.
    const QPoint d = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - (d.x() != 0 ? d.x() : d.y()) / 2);
    // Accepted, so the wheel does not also scroll an enclosing scroll area.
    event->accept();
  }

 private:
  void add(QHBoxLayout* row, const QString& label, std::optional<QString> slug) {
    auto* chip = new ServerCategoryChip(
        label, compact_, [this, slug] { later(this, [this, slug] { onSelected_(slug); }); });
    chip->setObjectName(QStringLiteral("marlune-category-") + slug.value_or(QStringLiteral("all")));
    row->addWidget(chip);
    chips_.emplace_back(std::move(slug), chip);
  }

  bool compact_;
  std::function<void(std::optional<QString>)> onSelected_;
  // Pairs in display order, "All" first with nullopt. showChosen walks these.
  std::vector<std::pair<std::optional<QString>, ServerCategoryChip*>> chips_;
  std::optional<QString> chosen_;
};

// --- Auto row ---

class AutoLocationTile : public QAbstractButton {
 public:
  AutoLocationTile(bool compact, std::function<void()> onTap, QWidget* parent = nullptr)
      : QAbstractButton(parent), compact_(compact) {
    setObjectName(QStringLiteral("marlune-location-auto"));
    setText(QStringLiteral("Auto"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(kTapFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The Auto tile is not in the virtualised list, so its heights (56 or 64) are its own and not
    // ServerTile::heightFor.
    setFixedHeight(compact ? 56 : 64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 10 : 12, 0, compact ? 10 : 14, 0);
    row->setSpacing(compact ? 10 : 12);
    auto* bolt = new Glyph(QStringLiteral("bolt"), compact ? 20 : 22, primaryOf, this);
    row->addWidget(bolt, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
    auto* title = new ElidedLabel(QStringLiteral("Auto"), this);
    title->setFont(boldFont(TextRole::titleSmall));
    texts->addWidget(title);
    subtitle_ = new ElidedLabel(QString(), this);
    subtitle_->setObjectName(QStringLiteral("marlune-location-auto-subtitle"));
    subtitle_->setFont(textFont(TextRole::bodySmall));
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    check_ = new Glyph(QStringLiteral("check_circle"), 20, primaryOf, this);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    // Every child made so far, glyphs and labels included, lets mouse events through, so any click
    // presses the tile.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }

  // The check shows only while Auto is selected. Any present autoServerName, even an empty one,
  // selects the "Fastest right now" form.
  void set(bool selected, const std::optional<QString>& autoServerName) {
    selected_ = selected;
    check_->setVisible(selected);
    subtitle_->setText(autoServerName ? QStringLiteral("Fastest right now: ") + *autoServerName
                                      : QStringLiteral("Let Marlune choose the fastest location"));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    subtitle_->setColor(t.mutedText);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A selected tile gets a 1.6 px border. The box is inset by half the pen width so the stroke
    // stays inside the widget.
    const qreal width = selected_ ? 1.6 : 1.0;
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const bool dark = brightnessOf(this) == Brightness::dark;
    // An unselected tile has a transparent fill. A press replaces either fill with a 0.12 primary
    // tint.
    QColor fill = selected_ ? withAlpha(t.primary, dark ? 0.16 : 0.07) : QColor(Qt::transparent);
    if (isDown()) fill = withAlpha(t.primary, 0.12);
    p.setBrush(fill);
    p.setPen(QPen(selected_ ? t.primary : withAlpha(t.divider, 0.4), width));
    // Keyboard focus replaces the border with a 2 px primary pen.
    if (hasFocus()) p.setPen(QPen(t.primary, 2));
    // Two px rounder than the list's tiles.
    const qreal r = tileRadius(compact_) + 2;
    p.drawRoundedRect(box, r, r);
  }

 private:
  bool compact_;
  bool selected_ = false;
  ElidedLabel* subtitle_;
  Glyph* check_;
};

// --- Focus effect around the list ---

// Draws the reveal outline and glow above the list without taking its clicks.
class RevealOutline : public QWidget {
 public:
  // An overlay laid over the list. It lets mouse events through so the rows below still take
  // clicks.
  explicit RevealOutline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // strength runs from 0 (hidden) to 1 (fully shown). ServerListFocusEffect's fade drives it.
  void setStrength(qreal strength) {
    strength_ = strength;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At zero strength nothing is painted, so the overlay costs nothing while idle.
    if (strength_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // A soft glow: rings inside the edge, fading inwards.
    constexpr int kGlowRings = 6;
    // Ring i is inset 1+1.5·i px with alpha strength·0.10·(7−i)/6. The outermost ring (i=1, inset
    // 2.5) gets 0.10 and the innermost (i=6, inset 10) about 0.017, so the glow fades inwards.
    // Each ring's radius shrinks by its inset, never below 0, so the rings stay concentric.
    for (int i = kGlowRings; i >= 1; --i) {
      p.setPen(QPen(withAlpha(kTeal, strength_ * 0.10 * (kGlowRings - i + 1) / kGlowRings), 2));
      const qreal inset = 1 + i * 1.5;
      p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                        qMax(0.0, kListRadius - inset), qMax(0.0, kListRadius - inset));
    }
    // The crisp edge, inset by half its 1.5 px pen so it is not clipped.
    p.setPen(QPen(withAlpha(kTeal, strength_ * kRevealOutlineOpacity), 1.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kListRadius, kListRadius);
  }

 private:
  qreal strength_ = 0;
};

// Puts the child in a margin-free layout and keeps a RevealOutline above it at full size.
// setHighlighted animates the outline's strength.
class ServerListFocusEffect : public QWidget {
 public:
  ServerListFocusEffect(QWidget* child, QWidget* parent = nullptr)
      : QWidget(parent), outline_(new RevealOutline(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    fade_.setDuration(kHighlightFadeMs);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { outline_->setStrength(v.toReal()); });
    // The child is added after the outline, which puts it higher in the stacking order. Raising
    // puts the outline back on top.
    outline_->raise();
  }
  void setHighlighted(bool on) {
    const qreal target = on ? 1 : 0;
    // Nothing happens when a fade is already heading to the same target. Before the first fade the
    // end value is invalid, so that check passes through.
    if (fade_.endValue().isValid() && fade_.endValue().toReal() == target) return;
    // Starts from wherever a running fade is, so reversing mid-fade does not jump. Before any fade
    // it starts from 0.
    const qreal from = fade_.currentValue().isValid() ? fade_.currentValue().toReal() : 0;
    fade_.stop();
    fade_.setStartValue(from);
    fade_.setEndValue(target);
    fade_.start();
  }

 protected:
  // The overlay follows the wrapper's size and is raised again so it stays above the child.
  void resizeEvent(QResizeEvent*) override {
    outline_->setGeometry(rect());
    outline_->raise();
  }

 private:
  RevealOutline* outline_;
  QVariantAnimation fade_;
};

// --- The list ---

class EmptyServerList : public QWidget {
 public:
  explicit EmptyServerList(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-locations-empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 28, 16, 28);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new Glyph(QStringLiteral("travel_explore"), 40, mutedOf, this), 0,
                      Qt::AlignHCenter);
    auto* title = plainLabel(QStringLiteral("No locations available"), TextRole::titleSmall, this);
    title->setFont(boldFont(TextRole::titleSmall));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* hint = plainLabel(QStringLiteral("Waiting for backend catalog or imported configs."),
                            TextRole::bodySmall, this);
    // The "muted" property lets style sheets colour the hint.
    hint->setProperty("muted", true);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    column->addStretch(1);
  }
};

// What the browser hands to the list on each build.
struct ListModel {
  // Rows after filtering. A row's exact servers may also be narrowed to the ones that matched.
  std::vector<ServerLocationGroup> rows;
  QStringList expandedKeys;
  // True while a query or category is active. Every row is then shown unfolded regardless of
  // expandedKeys.
  bool filtering = false;
  QString selectedId;
};

// The sections and rows, laid out by their fixed heights; widgets exist only for what is in
// view (and a screen's worth around it).
class ServerListView : public QScrollArea {
 public:
  struct Callbacks {
    std::function<void(const ServerLocationGroup& row, bool expanded)> onRowTap;
    std::function<void(const QString& id)> onExactTap;
    std::function<void(const QString& key)> onToggle;
  };

  // The list scrolls a Canvas whose fixed height place() sets to the total height of all items.
  ServerListView(bool compact, bool fillHeight, Callbacks callbacks, QWidget* parent = nullptr)
      : QScrollArea(parent),
        compact_(compact),
        fillHeight_(fillHeight),
        callbacks_(std::move(callbacks)),
        canvas_(new Canvas(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(canvas_);
    // A click on a row would otherwise give the list the focus; the wheel still scrolls it.
    setFocusPolicy(Qt::NoFocus);
    // No background fill, so the card or surface behind the list shows through.
    viewport()->setAutoFillBackground(false);
    canvas_->setAutoFillBackground(false);
    // With fillHeight the list grows to the space it is given. Otherwise it shrinks to its content
    // and is capped at kListMaxHeight.
    if (fillHeight) {
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
      setMaximumHeight(kListMaxHeight);
    }
    // Each scroll creates widgets entering the window and drops those leaving it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materialize(); });
    styleScrollBar();
  }

  // Every model change drops all widgets and rebuilds them. New tiles therefore carry the current
  // selection and fold state. Running fold animations in animations_ survive this.
  void setModel(ListModel model) {
    model_ = std::move(model);
    dropAll();
    buildItems();
    place();
  }

  // Animates the nested servers of `key` towards shown (1) or hidden (0).
  void animateExpansion(const QString& key, bool expanding) {
    // operator[] adds an empty entry the first time a key is animated.
    auto& anim = animations_[key];
    // A running animation continues from its current value. A new one starts from the opposite end
    // of its target.
    const qreal from = anim ? anim->currentValue().toReal() : (expanding ? 0.0 : 1.0);
    if (anim) {
      anim->stop();
    } else {
      anim = std::make_unique<QVariantAnimation>();
      anim->setDuration(kExactServersFadeMs);
      // Each frame re-lays out the whole list, since the nested box's height pushes everything
      // below it.
      QObject::connect(anim.get(), &QVariantAnimation::valueChanged, this, [this] { place(); });
      // When it ends, the animation is released from the map and deleted from the event loop. Then
      // place() runs, and expansion() falls back to expandedKeys.
      QObject::connect(anim.get(), &QVariantAnimation::finished, this, [this, key] {
        // Deleted from the event loop: this runs inside the animation's own signal.
        if (auto it = animations_.find(key); it != animations_.end()) {
          it->second.release()->deleteLater();
          animations_.erase(it);
        }
        place();
      });
    }
    anim->setStartValue(from);
    anim->setEndValue(expanding ? 1.0 : 0.0);
    anim->start();
  }

  int contentHeight() const { return contentHeight_; }

  QSize sizeHint() const override {
    // With fillHeight the hint is a fixed 240. Otherwise it is the content height capped at 440.
    // For example, one heading and three folded normal rows give 26+3·(60+6) = 224.
    const int h = fillHeight_ ? 240 : qMin(contentHeight_, kListMaxHeight);
    return {QScrollArea::sizeHint().width(), h};
  }
  // A filling list keeps at least 120 px; otherwise it may shrink to nothing.
  QSize minimumSizeHint() const override { return {0, fillHeight_ ? 120 : 0}; }

 protected:
  // A new viewport height changes the window materialize() builds, so items are placed again.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    place();
  }
  // The scroll bar's colours come from the palette, so they are restyled when it changes.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) styleScrollBar();
    QScrollArea::changeEvent(event);
  }

 private:
  enum class Kind { heading, row, nested };
  struct Item {
    Kind kind;
    // y and height are recomputed by every place(); a nested item's height follows its row's fold
    // state.
    int row;  // index into model_.rows; for headings the section's first row
    int y = 0;
    int height = 0;
  };

  // The exact servers of one row, stacked at their full heights; the box's own height cuts
  // them off while it folds or unfolds.
  class NestedServers : public QWidget {
   public:
    // Spacing is the gap between stacked exact-server tiles; half of it is also used above the
    // first tile.
    NestedServers(int indent, int spacing, QWidget* parent)
        : QWidget(parent), indent_(indent), spacing_(spacing) {}

   protected:
    void resizeEvent(QResizeEvent*) override {
      // Tiles keep their own height and are stacked from spacing/2 with spacing between them. The
      // box's height, set by materialize, cuts off what does not fit.
      int y = spacing_ / 2;
      for (QObject* child : children()) {
        auto* tile = qobject_cast<ServerTile*>(child);
        if (!tile) continue;
        tile->setGeometry(indent_, y, width() - indent_, tile->height());
        y += tile->height() + spacing_;
      }
    }

   private:
    int indent_;
    int spacing_;
  };

  // A width change of the scrolled content re-runs place(), so every item gets the new width.
  class Canvas : public QWidget {
   public:
    // Built without a parent; setWidget in the list's constructor reparents it.
    explicit Canvas(ServerListView* list) : list_(list) {}

   protected:
    void resizeEvent(QResizeEvent*) override { list_->place(); }

   private:
    ServerListView* list_;
  };

  // A thin rounded bar beside the rows instead of the platform's arrows and trough.
  void styleScrollBar() {
    // Handle colours are derived from the muted text colour and applied as a style sheet on the
    // scroll bar alone.
    const QColor muted = mutedText(this);
    // Alpha in 0..1 becomes an integer 0..255: 0.35 gives 89 and 0.6 gives 153.
    const auto rgba = [](const QColor& c, qreal alpha) {
      return QStringLiteral("rgba(%1, %2, %3, %4)")
          .arg(c.red())
          .arg(c.green())
          .arg(c.blue())
          .arg(qRound(alpha * 255));
    };
    verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 0 2px "
            "2px; border: none; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
            " min-height: 32px; }"
            "QScrollBar::handle:vertical:hover { background: %2; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {"
            " height: 0; border: none; background: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
            " background: none; }")
            .arg(rgba(muted, 0.35), rgba(muted, 0.6)));
  }

  // Whether a row counts as unfolded for its pill and its tap. It ignores any running animation.
  bool shownExpanded(const ServerLocationGroup& row) const {
    return model_.filtering || model_.expandedKeys.contains(row.key());
  }

  // A running animation's value wins over expandedKeys. An active filter overrides both and shows
  // everything unfolded.
  qreal expansion(const ServerLocationGroup& row) const {
    if (model_.filtering) return 1;
    if (auto it = animations_.find(row.key()); it != animations_.end() && it->second)
      return it->second->currentValue().toReal();
    return model_.expandedKeys.contains(row.key()) ? 1 : 0;
  }

  // Nested tiles are always compact, so heightFor(true) is used in both densities. For example, 3
  // exact servers in normal mode give 3·(52+6) = 174. NestedServers needs 3+52+6+52+6+52 = 171 of
  // that.
  int nestedFullHeight(const ServerLocationGroup& row) const {
    return static_cast<int>(row.exactServers().size()) *
           (ServerTile::heightFor(true) + rowSpacing(compact_));
  }

  // Sections in the order of their first rows; rows keep their order inside a section.
  void buildItems() {
    items_.clear();
    std::vector<std::vector<int>> sections;
    QHash<QString, int> sectionOf;
    for (int i = 0; i < static_cast<int>(model_.rows.size()); ++i) {
      const QString group = model_.rows[i].server().groupName();
      auto found = sectionOf.constFind(group);
      if (found == sectionOf.cend()) {
        found = sectionOf.insert(group, static_cast<int>(sections.size()));
        sections.emplace_back();
      }
      sections[*found].push_back(i);
    }
    for (const auto& section : sections) {
      // A heading points at its section's first row, whose group name becomes its text.
      items_.push_back({Kind::heading, section.front()});
      for (int i : section) {
        items_.push_back({Kind::row, i});
        if (!model_.rows[i].exactServers().empty()) items_.push_back({Kind::nested, i});
      }
    }
  }

  // Positions every item for the current expansions and builds what is in view.
  void place() {
    // Items are visited in list order, so y only grows. materialize's binary search relies on
    // this.
    int y = 0;
    bool first = true;
    for (Item& item : items_) {
      switch (item.kind) {
        case Kind::heading:
          // The section gap goes above every heading except the first. Row spacing follows rows
          // only, not headings or nested boxes.
          if (!first) y += sectionGap(compact_);
          first = false;
          item.height = headingHeight(compact_);
          break;
        case Kind::row:
          item.height = ServerTile::heightFor(compact_);
          break;
        case Kind::nested:
          item.height =
              qRound(expansion(model_.rows[item.row]) * nestedFullHeight(model_.rows[item.row]));
          break;
      }
      item.y = y;
      y += item.height;
      if (item.kind == Kind::row) y += rowSpacing(compact_);
    }
    // The canvas and geometry are touched only when the total changes. The initial −1 makes the
    // first place() always set them.
    if (contentHeight_ != y) {
      contentHeight_ = y;
      canvas_->setFixedHeight(y);
      updateGeometry();
    }
    materialize();
  }

  void materialize() {
    // The window is the viewport plus at least 200 px above and below. A 400 px viewport scrolled
    // to 1000 builds items between 600 and 1800.
    const int overscan = qMax(viewport()->height(), 200);
    const int top = verticalScrollBar()->value() - overscan;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + overscan;
    for (auto it = widgets_.begin(); it != widgets_.end();) {
      const Item& item = items_[it->first];
      // Widgets outside the window, and nested boxes folded to zero height, are dropped.
      if (item.height <= 0 || item.y + item.height < top || item.y > bottom) {
        drop(it->second);
        it = widgets_.erase(it);
      } else {
        ++it;
      }
    }
    // Finds the first item whose bottom reaches the window's top. This works because item bottoms
    // never decrease along items_.
    const auto firstVisible =
        std::lower_bound(items_.begin(), items_.end(), top,
                         [](const Item& item, int value) { return item.y + item.height < value; });
    for (auto it = firstVisible; it != items_.end() && it->y <= bottom; ++it) {
      if (it->height <= 0) continue;
      const int index = static_cast<int>(it - items_.begin());
      // operator[] adds a null entry the first time, which is then filled by create().
      QWidget*& w = widgets_[index];
      if (!w) {
        w = create(*it);
        w->show();
      }
      // Nested servers are clipped to the animated height and faded while it moves.
      w->setGeometry(0, it->y, canvas_->width(), it->height);
      if (it->kind == Kind::nested) {
        const qreal e = expansion(model_.rows[it->row]);
        // While a box folds or unfolds, its opacity follows the expansion. At full expansion the
        // effect is removed so the box paints normally.
        if (e < 1) {
          auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
          if (!effect) {
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
          }
          effect->setOpacity(e);
        } else if (w->graphicsEffect()) {
          w->setGraphicsEffect(nullptr);
        }
      }
    }
  }

  QWidget* create(const Item& item) {
    const ServerLocationGroup& row = model_.rows[item.row];
    switch (item.kind) {
      case Kind::heading: {
        auto* heading = new QLabel(row.server().groupName(), canvas_);
        heading->setTextFormat(Qt::PlainText);
        QFont f = textFont(TextRole::labelMedium);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        heading->setFont(f);
        heading->setProperty("muted", true);
        heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        heading->setContentsMargins(4, 0, 4, 0);
        return heading;
      }
      case Kind::row: {
        ExactServerToggle* toggle = nullptr;
        // The fold state is captured when the tile is built. The tile is rebuilt on each model
        // change, so the value stays current.
        const bool expanded = shownExpanded(row);
        if (!row.exactServers().empty()) {
          toggle = new ExactServerToggle(
              static_cast<int>(row.exactServers().size()), expanded,
              [this, key = row.key()] { callbacks_.onToggle(key); }, compact_);
          toggle->setObjectName(QStringLiteral("marlune-location-pill-") +
                                row.server().profile().id());
        }
        return new ServerTile(
            row.server(), row.server().profile().id() == model_.selectedId,
            [this, row, expanded] { callbacks_.onRowTap(row, expanded); }, compact_, toggle,
            canvas_);
      }
      case Kind::nested: {
        auto* box = new NestedServers(nestedIndent(compact_), rowSpacing(compact_), canvas_);
        for (const VpnServer& exact : row.exactServers()) {
          // Exact-server tiles are always compact and parented to the box. NestedServers stacks
          // them when the box is resized.
          new ServerTile(
              exact, exact.profile().id() == model_.selectedId,
              [this, id = exact.profile().id()] { callbacks_.onExactTap(id); }, true, nullptr, box);
        }
        return box;
      }
    }
    // Every Kind returns inside the switch.
    return nullptr;
  }

  // The widget is hidden at once and deleted from the event loop, so a tile whose click is still
  // being handled is not destroyed under it.
  static void drop(QWidget* w) {
    // A tile may be the one whose click is being handled.
    w->hide();
    w->deleteLater();
  }

  void dropAll() {
    for (auto& [index, w] : widgets_) drop(w);
    widgets_.clear();
  }

  bool compact_;
  bool fillHeight_;
  Callbacks callbacks_;
  Canvas* canvas_;
  ListModel model_;
  std::vector<Item> items_;
  // Keyed by index into items_. Those indices change meaning when items_ is rebuilt, so setModel
  // drops every widget first.
  std::map<int, QWidget*> widgets_;  // by item index
  // Keyed by row key, so an animation keeps its row across rebuilds and filtering.
  std::map<QString, std::unique_ptr<QVariantAnimation>> animations_;
  int contentHeight_ = -1;
};

// --- ServerBrowser ---

ServerBrowser::ServerBrowser(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                             QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      callbacks_(std::move(callbacks)),
      timers_(timers) {
  const bool compact = inputs_.compact;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact ? 8 : 12);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(2, 0, 2, 0);
  title_ = plainLabel(inputs_.title, TextRole::titleMedium, this);
  title_->setObjectName(QStringLiteral("marlune-locations-title"));
  count_ = plainLabel(QString(), TextRole::bodySmall, this);
  count_->setObjectName(QStringLiteral("marlune-locations-count"));
  count_->setProperty("muted", true);
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(count_);
  column->addLayout(header);

  // Only the field's text and icon change after construction. rebuild() leaves it alone, so typing
  // keeps focus and cursor.
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("marlune-locations-search"));
  search_->setPlaceholderText(QStringLiteral("Search location"));
  search_->setClearButtonEnabled(false);
  // A leading action shows the search icon. Its tint is set below and again on each palette
  // change.
  searchIcon_ = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
  if (compact) {
    // The dense field: less padding than the theme's inputs (the focused border grows into it).
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 7px 10px; border-radius: 14px; }"
                       "QLineEdit:focus { padding: 6px 9px; }"));
  }
  // Each keystroke sets the query and rebuilds the list at once.
  connect(search_, &QLineEdit::textChanged, this, &ServerBrowser::setQuery);
  column->addWidget(search_);

  // The strip has already deferred the chip's tap, so setCategory runs from the event loop.
  chips_ = new ServerCategoryStrip(
      compact, [this](std::optional<QString> slug) { setCategory(std::move(slug)); }, this);
  column->addWidget(chips_);

  auto_ = new AutoLocationTile(
      compact, [this] { later(this, [this] { select(home::kAutoLocationId); }); }, this);
  column->addWidget(auto_);

  auto* listBox = new QWidget;
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, 0, 0, 0);
  // Each list callback is deferred with later(), so the owner's reaction to a tap runs after the
  // tap's event is handled.
  list_ = new ServerListView(
      compact, inputs_.fillHeight,
      {.onRowTap =
           [this](const ServerLocationGroup& row, bool expanded) {
             later(this, [this, row, expanded] { selectRow(row, expanded); });
           },
       .onExactTap = [this](const QString& id) { later(this, [this, id] { select(id); }); },
       .onToggle =
           [this](const QString& key) { later(this, [this, key] { toggleExpanded(key); }); }},
      listBox);
  listLayout->addWidget(list_);
  // The list and the empty state share listBox. rebuild() shows exactly one of them.
  empty_ = new EmptyServerList(listBox);
  listLayout->addWidget(empty_);
  // The focus effect wraps listBox so the reveal outline covers the list. It copies the list's
  // size policy so it grows or shrinks the same way.
  focus_ = new ServerListFocusEffect(listBox, this);
  focus_->setSizePolicy(list_->sizePolicy());
  // A filling list takes the spare height. Otherwise a trailing stretch keeps the list's top edge
  // under the Auto row.
  column->addWidget(focus_, inputs_.fillHeight ? 1 : 0);
  if (!inputs_.fillHeight) column->addStretch(1);

  groups_ = groupServersByLocation(inputs_.servers);
  categories_ = serverCategories(inputs_.servers);
  chips_->setCategories(categories_);
  searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  // At start every fold is empty, so this only unfolds the row holding the selected exact server.
  syncExpandedLocations();
  rebuild();
}

// Cancelling keeps the pending reveal timer from calling back into a destroyed browser.
ServerBrowser::~ServerBrowser() { revealTimer_.cancel(); }

void ServerBrowser::changeEvent(QEvent* event) {
  // The theme arrives as a palette: the field's icon is tinted for it.
  if (event->type() == QEvent::PaletteChange) {
    searchIcon_->setIcon(icon(QStringLiteral("search"), mutedText(this)));
  }
  QWidget::changeEvent(event);
}

void ServerBrowser::setInputs(Inputs inputs) {
  // Both comparisons use the old inputs, so they must run before inputs_ is replaced.
  const bool idsChanged = home::serverIds(inputs.servers) != home::serverIds(inputs_.servers);
  const bool selectionChanged = inputs.selectedId != inputs_.selectedId;
  inputs_ = std::move(inputs);
  title_->setText(inputs_.title);
  groups_ = groupServersByLocation(inputs_.servers);
  auto categories = serverCategories(inputs_.servers);
  // The chips are rebuilt only when the list of categories differs, so updates that leave it equal
  // keep the current strip.
  if (categories != categories_) {
    categories_ = std::move(categories);
    chips_->setCategories(categories_);
  }
  // The search is reset only when the set of profile ids changes; other updates keep what the user
  // typed and chose.
  if (idsChanged) clearSearchAndCategory();
  // Pruning and unfolding the selected row happen only on a change of ids or selection. Folds the
  // user opened stay open.
  if (idsChanged || selectionChanged) syncExpandedLocations();
  rebuild();
}

std::optional<QString> ServerBrowser::effectiveCategory() const {
  // A chosen slug missing from the current categories acts as "All". category_ is kept, so it
  // applies again if that category returns.
  if (!category_) return std::nullopt;
  const bool present =
      std::any_of(categories_.begin(), categories_.end(),
                  [&](const ServerCategoryFilter& c) { return c.slug == *category_; });
  return present ? category_ : std::nullopt;
}

void ServerBrowser::setQuery(const QString& text) {
  // The raw text is stored. Trimming and lower-casing happen in the filter, and rebuild trims
  // again to decide whether a filter is active.
  query_ = text;
  rebuild();
}

void ServerBrowser::setCategory(std::optional<QString> slug) {
  category_ = std::move(slug);
  rebuild();
}

void ServerBrowser::clearSearchAndCategory() {
  query_.clear();
  {
    // Blocking the field's signals keeps clear() from calling setQuery and rebuilding. Callers
    // rebuild themselves.
    const QSignalBlocker quiet(search_);
    search_->clear();
  }
  category_.reset();
}

// Drops keys of rows that are gone or no longer have exact servers. Then it unfolds the row
// holding the selection.
void ServerBrowser::syncExpandedLocations() {
  QSet<QString> foldable;
  for (const auto& row : groups_) {
    if (!row.exactServers().empty()) foldable.insert(row.key());
  }
  expandedKeys_.removeIf([&](const QString& key) { return !foldable.contains(key); });
  unfoldRowsHolding(inputs_.selectedId);
}

void ServerBrowser::unfoldRowsHolding(const QString& id) {
  // An empty id unfolds nothing. A row is appended once, in unfolding order.
  if (id.isEmpty()) return;
  for (const auto& row : groups_) {
    const auto& exact = row.exactServers();
    const bool holds = std::any_of(exact.begin(), exact.end(),
                                   [&](const VpnServer& s) { return s.profile().id() == id; });
    if (holds && !expandedKeys_.contains(row.key())) expandedKeys_.append(row.key());
  }
}

void ServerBrowser::toggleExpanded(const QString& key) {
  // The key's presence decides the direction. The animation starts from the row's current state,
  // and rebuild gives the pill its new arrow.
  const bool expanding = !expandedKeys_.contains(key);
  if (expanding) {
    expandedKeys_.append(key);
  } else {
    expandedKeys_.removeAll(key);
  }
  list_->animateExpansion(key, expanding);
  rebuild();
}

void ServerBrowser::select(const QString& id) {
  // A copy: the owner may replace this browser from inside the call.
  const auto onSelect = callbacks_.onSelect;
  if (onSelect) onSelect(id);
}

void ServerBrowser::selectRow(const ServerLocationGroup& row, bool expanded) {
  // The owner may delete the browser from onSelect. The QPointer turns null then, and nothing more
  // is touched.
  const QPointer<ServerBrowser> self(this);
  select(row.server().profile().id());
  if (!self) return;
  // Tapping a folded row that has exact servers also unfolds it, but tapping an unfolded one never
  // folds it. While filtering the tile was built as expanded, so no key is added.
  if (!row.exactServers().empty() && !expanded && !expandedKeys_.contains(row.key())) {
    toggleExpanded(row.key());
  }
}

void ServerBrowser::revealSelectedServer() {
  // Only an id found among the servers' profile ids goes on. An empty id or any other id returns
  // before any state changes.
  const QString& id = inputs_.selectedId;
  if (id.isEmpty() || std::none_of(inputs_.servers.begin(), inputs_.servers.end(),
                                   [&](const VpnServer& s) { return s.profile().id() == id; })) {
    return;
  }
  clearSearchAndCategory();
  highlighted_ = true;
  unfoldRowsHolding(id);
  // A repeated reveal cancels the pending timer, so the highlight lasts 900 ms from the latest
  // reveal.
  revealTimer_.cancel();
  // The timer fades the outline out and clears highlighted_. The destructor cancels it, so this is
  // not called after destruction.
  revealTimer_ = timers_.singleShot(kRevealHighlight, [this] {
    highlighted_ = false;
    focus_->setHighlighted(false);
  });
  focus_->setHighlighted(true);
  // Rebuilds with the cleared filters and the newly unfolded rows.
  rebuild();
}

void ServerBrowser::rebuild() {
  const std::optional<QString> category = effectiveCategory();
  ListModel model;
  model.rows = filterServerLocationGroups(groups_, category, query_);
  // Whitespace alone is not a filter, matching the trim in filterServerLocationGroups.
  model.filtering = !query_.trimmed().isEmpty() || category.has_value();
  model.expandedKeys = expandedKeys_;
  model.selectedId = inputs_.selectedId;
  // The count is of location rows after filtering, not of exact servers. Five rows, one holding
  // three exact servers, show 5.
  count_->setText(QString::number(model.rows.size()));
  // The strip is hidden when no server has a category. The chosen chip follows the effective
  // category, so a vanished slug shows "All".
  chips_->setVisible(!categories_.empty());
  chips_->showChosen(category);
  auto_->set(inputs_.selectedId == home::kAutoLocationId, inputs_.autoServerName);
  const bool empty = model.rows.empty();
  // Visibility is set before the model, so an empty result shows the placeholder instead of a
  // blank list.
  list_->setVisible(!empty);
  empty_->setVisible(empty);
  list_->setModel(std::move(model));
}

// --- ServerSelectPage ---

ServerSelectPage::ServerSelectPage(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                                   QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-server-select"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 20);
  auto* page = new QWidget(this);
  // The page is capped at 720 px wide and centred by the stretches around it.
  page->setMaximumWidth(720);
  page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Centred: the page takes the width up to its maximum, the stretches share the rest.
  outer->addStretch(1);
  // A stretch of 1000 against 1 on each side gives the page nearly all extra width until its
  // maximum. After that the two stretches share the rest.
  outer->addWidget(page, 1000);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  back_ = new QToolButton(page);
  auto* back = back_;
  back->setObjectName(QStringLiteral("marlune-server-select-back"));
  back->setIcon(icon(QStringLiteral("arrow_back"), colorsOf(this).text));
  back->setIconSize(QSize(22, 22));
  back->setToolTip(QStringLiteral("Back"));
  back->setCursor(Qt::PointingHandCursor);
  setButtonVariant(back, ButtonVariant::icon);
  // Closing is deferred and runs a copy of onClose, since closing may delete this page.
  connect(back, &QToolButton::clicked, this, [this] {
    later(this, [this] {
      const auto onClose = callbacks_.onClose;
      if (onClose) onClose();
    });
  });
  top->addWidget(back);
  auto* title = plainLabel(QStringLiteral("Choose a location"), TextRole::headlineSmall, page);
  title->setObjectName(QStringLiteral("marlune-server-select-title"));
  top->addWidget(title);
  top->addStretch(1);
  column->addLayout(top);

  // A choice runs onSelect and then onClose. Both are taken from a copy of callbacks_, since
  // onSelect may destroy the page.
  browser_ = new ServerBrowser(browserInputs(std::move(inputs)),
                               {.onSelect =
                                    [this](const QString& id) {
                                      const Callbacks callbacks = callbacks_;
                                      if (callbacks.onSelect) callbacks.onSelect(id);
                                      if (callbacks.onClose) callbacks.onClose();
                                    }},
                               timers);
  // The browser is placed on a Panel with 18 px margins.
  column->addWidget(new Panel(browser_, QMargins(18, 18, 18, 18), 24, page));
  column->addStretch(1);
}

ServerBrowser::Inputs ServerSelectPage::browserInputs(Inputs inputs) {
  // The page always shows the browser in its normal density, with the fixed title, and the list
  // capped in height instead of filling.
  return {.title = QStringLiteral("Locations"),
          .servers = std::move(inputs.servers),
          .selectedId = std::move(inputs.selectedId),
          .autoServerName = std::move(inputs.autoServerName),
          .fillHeight = false,
          .compact = false};
}

void ServerSelectPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    // The back arrow's icon is a tinted pixmap, so it is rebuilt when the palette changes.
    back_->setIcon(icon(QStringLiteral("arrow_back"), colorsOf(this).text));
  }
  QWidget::changeEvent(event);
}

void ServerSelectPage::setInputs(Inputs inputs) {
  // The new inputs pass through the same conversion as at construction, so the browser keeps its
  // title and layout flags.
  browser_->setInputs(browserInputs(std::move(inputs)));
}

}  // namespace ui
