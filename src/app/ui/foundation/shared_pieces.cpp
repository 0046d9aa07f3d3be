// The shared screen pieces.
#include "app/ui/foundation/shared_pieces.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/country_code.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// A flag is 1.38 times as wide as it is tall. A size of 20 gives a badge 28 wide (27.6 rounded).
constexpr qreal kFlagAspect = 1.38;
// The placeholder icon's side is 68% of the badge height; a size of 20 gives 13.6.
constexpr qreal kFlagPlaceholderIcon = 0.68;
// The brand image is inset on every side by 12% of the mark size; a size of 40 leaves a 30.4 box.
constexpr qreal kBrandImageMargin = 0.12;
// Panels are filled at 96% opacity, so what lies behind shows through slightly.
constexpr qreal kPanelSurfaceOpacity = 0.96;
constexpr int kRowGap = 16;

// This is rebuilt on each call from the widget's theme colours. The same values size both the
// painted shadow and the margins reserved for it.
Shadow panelShadow(const QWidget* w) { return Shadow{colorsOf(w).panelShadow, 10, {0, 4}}; }

// Dividers take their colour from the theme's style sheet, so they follow a theme change.

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  // The fixed 1-pixel height keeps the line a hairline whatever height the layout offers.
  line->setFixedHeight(1);
  line->setProperty("divider", true);
  return line;
}

// Title and subtitle on the left, the control on the right; at narrow widths the control goes
// on its own line under them.
class SettingsRowLayout : public QLayout {
 public:
  SettingsRowLayout(QWidget* parent, QLayoutItem* texts, QLayoutItem* trailing)
      : QLayout(parent), texts_(texts), trailing_(trailing) {
    // These are 10-pixel top and bottom margins with no horizontal margin. The width threshold
    // therefore sees the same width the items can use.
    setContentsMargins(0, 10, 0, 10);
  }
  ~SettingsRowLayout() override {
    delete texts_;
    delete trailing_;
  }
  // addItem drops what it is given and takeAt hands nothing back, so the two items stay owned here
  // until the destructor deletes them.
  void addItem(QLayoutItem*) override {}
  int count() const override { return 2; }
  QLayoutItem* itemAt(int i) const override {
    return i == 0 ? texts_ : i == 1 ? trailing_ : nullptr;
  }
  QLayoutItem* takeAt(int) override { return nullptr; }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  // Runs arrange without applying it, so measuring never moves the children.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  // Parents size their children by size hints, so the hint's height is the one for the width
  // the row was last given (the natural width before the first layout).
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    const int natural =
        texts_->sizeHint().width() + kRowGap + trailing_->sizeHint().width() + m.left() + m.right();
    // Before the first setGeometry lastWidth_ is 0, and the height is measured at the natural
    // width.
    const int width = lastWidth_ > 0 ? lastWidth_ : natural;
    return {natural, heightForWidth(width)};
  }
  QSize minimumSize() const override {
    const QMargins m = contentsMargins();
    // The stacked arrangement needs only the wider item's minimum width. The height counts only
    // the texts' minimum.
    return {qMax(texts_->minimumSize().width(), trailing_->minimumSize().width()) + m.left() +
                m.right(),
            texts_->minimumSize().height() + m.top() + m.bottom()};
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const int height = arrange(rect, true);
    // Only a width change is worth reporting, since the needed height depends only on width. Equal
    // heights cause no updateGeometry call.
    if (rect.width() != lastWidth_) {
      lastWidth_ = rect.width();
      // The height this width needs differs: ask the parent for it.
      if (height != rect.height() && parentWidget()) parentWidget()->updateGeometry();
    }
  }
  static bool wide(int width) { return width >= kSettingsRowWideWidth; }

 private:
  int textsHeight(int width) const {
    return texts_->hasHeightForWidth() ? texts_->heightForWidth(width)
                                       : texts_->sizeHint().height();
  }
  int arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // The control is capped at the usable width, so a wide control cannot push past the row edge.
    const QSize control = trailing_->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    int height;
    if (wide(rect.width())) {
      // The texts take what is left after the control and the 16-pixel gap, and never less than 0.
      const int textWidth = qMax(0, area.width() - control.width() - kRowGap);
      const int th = textsHeight(textWidth);
      height = qMax(th, control.height());
      if (apply) {
        texts_->setGeometry(QRect(area.left(), area.top() + (height - th) / 2, textWidth, th));
        trailing_->setGeometry(QRect(area.right() + 1 - control.width(),
                                     area.top() + (height - control.height()) / 2, control.width(),
                                     control.height()));
      }
    } else {
      const int th = textsHeight(area.width());
      // Stacked: texts, a fixed 12-pixel gap, then the control, which is left-aligned at its
      // hinted width.
      height = th + 12 + control.height();
      if (apply) {
        texts_->setGeometry(QRect(area.left(), area.top(), area.width(), th));
        trailing_->setGeometry(
            QRect(area.left(), area.top() + th + 12, control.width(), control.height()));
      }
    }
    // The returned height includes the 20 pixels of vertical margin.
    return height + m.top() + m.bottom();
  }

  QLayoutItem* texts_;
  QLayoutItem* trailing_;
  int lastWidth_ = 0;
};

// Labels inside a tappable tile let the tile take the clicks.
void passClicksThrough(QWidget* root) {
  // findChildren searches recursively, so nested labels are covered too. Only widgets existing at
  // the time of the call are affected, so it must run after the tile's children are built.
  for (QWidget* w : root->findChildren<QWidget*>())
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

// --- Panel ---

QMargins panelShadowMargins() { return shadowMargins(panelShadow(nullptr)); }

Panel::Panel(QWidget* child, QMargins insets, int radius, QWidget* parent)
    : QWidget(parent), child_(child), radius_(radius) {
  const QMargins shadow = shadowMargins(panelShadow(this));
  auto* layout = new QVBoxLayout(this);
  // The shadow margins are added to the caller's insets, so the child sits inside the card and
  // clear of the band where the shadow is painted.
  layout->setContentsMargins(insets + shadow);
  layout->addWidget(child_);
}

void Panel::setInsets(QMargins insets) {
  // The shadow margins are added again, so new insets never eat into the shadow band.
  layout()->setContentsMargins(insets + shadowMargins(panelShadow(this)));
}

// This is the card without its shadow band; paintEvent draws the border and fill within it.
QRect Panel::cardRect() const { return rect().marginsRemoved(shadowMargins(panelShadow(this))); }

void Panel::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1-pixel border on pixel centres, so its edge stays sharp.
  const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintShadow(p, card, radius_, panelShadow(this));
  QColor fill = t.surface;
  fill.setAlphaF(kPanelSurfaceOpacity);
  p.setBrush(fill);
  p.setPen(QPen(t.border, 1));
  p.drawRoundedRect(card, radius_, radius_);
}

// --- StatusBadge ---

StatusBadge::StatusBadge(const QString& label, QColor background, QColor foreground,
                         QWidget* parent)
    : QWidget(parent), label_(label), background_(background), foreground_(foreground) {
  setFont(textFont(TextRole::labelSmall));
  // A fixed size policy makes the badge take exactly its sizeHint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::set(const QString& label, QColor background, QColor foreground) {
  label_ = label;
  background_ = background;
  foreground_ = foreground;
  // updateGeometry comes first because a new label changes the width hint; update then repaints
  // with the new colours.
  updateGeometry();
  update();
}

QSize StatusBadge::sizeHint() const {
  const QFontMetrics fm(font());
  // There are 10 pixels of padding left and right and 5 above and below. A label 40 wide in a
  // 14-high font gives 60x24.
  return {fm.horizontalAdvance(label_) + 20, fm.height() + 10};
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_);
  // A corner radius of half the height makes both ends fully round.
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.setPen(foreground_);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

// --- MarluneBrandMark ---

MarluneBrandMark::MarluneBrandMark(int size, int radius, std::optional<QColor> background,
                                   std::optional<QPen> border, std::vector<Shadow> shadows,
                                   QWidget* parent)
    : QWidget(parent),
      size_(size),
      radius_(radius),
      background_(background),
      border_(std::move(border)),
      shadows_(std::move(shadows)) {
  // reach_ is the largest margin on each side over all shadows. Margins of (8,4,8,12) and
  // (6,6,6,6) give (8,6,8,12); an empty list leaves it zero.
  for (const Shadow& s : shadows_) {
    const QMargins m = shadowMargins(s);
    reach_ = QMargins(qMax(reach_.left(), m.left()), qMax(reach_.top(), m.top()),
                      qMax(reach_.right(), m.right()), qMax(reach_.bottom(), m.bottom()));
  }
  // The widget is the mark grown by reach_, so no shadow is clipped at the widget edge.
  setFixedSize(QSize(size, size).grownBy(reach_));
  setToolTip(QString());
}

void MarluneBrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The mark's box starts at the left and top reach, leaving that band free for the shadows.
  const QRectF box(reach_.left(), reach_.top(), size_, size_);
  for (const Shadow& s : shadows_) paintShadow(p, box, radius_, s);
  // Without a given background, the mark takes the theme's surface colour at paint time.
  p.setBrush(background_.value_or(colorsOf(this).surface));
  p.setPen(border_ ? *border_ : QPen(Qt::NoPen));
  // Half the border width is inset so the stroke stays inside the box. With no border there is no
  // inset.
  const qreal inset = border_ ? border_->widthF() / 2 : 0;
  p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius_, radius_);
  const qreal margin = size_ * kBrandImageMargin;
  paintBrandImage(p, box.adjusted(margin, margin, -margin, -margin), BrandImage::mark);
}

// --- CountryFlagBadge ---

CountryFlagBadge::CountryFlagBadge(const QString& country, const QString& flagEmoji, int size,
                                   int radius, QWidget* parent)
    : QWidget(parent), code_(resolveCountryCode(country, flagEmoji)), size_(size), radius_(radius) {
  // The badge is fixed at its hinted size, so set() only repaints and never resizes.
  setFixedSize(sizeHint());
}

void CountryFlagBadge::set(const QString& country, const QString& flagEmoji) {
  code_ = resolveCountryCode(country, flagEmoji);
  update();
}

// The placeholder shows when no code resolves or when no flag exists for the resolved code.
bool CountryFlagBadge::showsPlaceholder() const { return !code_ || !hasFlag(*code_); }

QSize CountryFlagBadge::sizeHint() const { return {qRound(size_ * kFlagAspect), size_}; }

void CountryFlagBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The box uses the unrounded width, so it can differ by a fraction of a pixel from the widget's
  // rounded width.
  const QRectF box(QPointF(0, 0), QSizeF(size_ * kFlagAspect, size_));
  if (!showsPlaceholder()) {
    paintFlag(p, box, *code_, radius_);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(mutedSurface(this));
  p.drawRoundedRect(box, radius_, radius_);
  const qreal icon = size_ * kFlagPlaceholderIcon;
  // The icon square is centred on the box by offsetting half the icon size from the centre.
  paintIcon(p, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
            QStringLiteral("outlined_flag"), mutedText(this));
}

// --- AccessTierBadge ---

AccessTierBadge::AccessTierBadge(const QString& label, QWidget* parent)
    : QWidget(parent), label_(label) {
  QFont f = textFont(TextRole::labelSmall);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AccessTierBadge::sizeHint() const {
  const QFontMetrics fm(font());
  // There are 7 pixels of padding on each side and 2 above and below, so the pill stays tighter
  // than a StatusBadge.
  return {fm.horizontalAdvance(label_) + 14, fm.height() + 4};
}

void AccessTierBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(borderColor(this), 1));
  p.setBrush(mutedSurface(this));
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The half-pixel inset keeps the 1-pixel border sharp, and a radius of half the height gives
  // round ends.
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setPen(mutedText(this));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

// --- SettingsSection ---

namespace {

QWidget* sectionBody(const QString& title, const QString& description, QWidget* child) {
  // The body starts without a parent. Passing it to Panel, whose layout adds it, gives it one.
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* heading = plainLabel(title, TextRole::titleMedium, body);
  heading->setObjectName(QStringLiteral("marlune-settings-section-title"));
  layout->addWidget(heading);
  layout->addSpacing(4);
  layout->addWidget(
      plainLabel(description, TextRole::bodyMedium, body, {.wrap = true, .muted = true}));
  // Spacing is 4 pixels under the title, 14 before the divider and 6 after it, since the layout's
  // own spacing is 0.
  layout->addSpacing(14);
  layout->addWidget(divider(body));
  layout->addSpacing(6);
  layout->addWidget(child);
  return body;
}

}  // namespace

SettingsSection::SettingsSection(const QString& title, const QString& description, QWidget* child,
                                 QWidget* parent)
    : Panel(sectionBody(title, description, child), QMargins(20, 18, 20, 14), 24, parent) {}

// --- SettingsRow ---

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
  auto* texts = new QWidget(this);
  auto* textLayout = new QVBoxLayout(texts);
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->setSpacing(2);
  auto* heading = plainLabel(title, TextRole::titleSmall, texts);
  heading->setWordWrap(true);
  QFont f = heading->font();
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  textLayout->addWidget(heading);
  textLayout->addWidget(
      plainLabel(subtitle, TextRole::bodyMedium, texts, {.wrap = true, .muted = true}));
  // The control is reparented to the row before its QWidgetItem is made, so the layout positions a
  // child of this widget.
  trailing_->setParent(this);
  auto* layout = new SettingsRowLayout(this, new QWidgetItem(texts), new QWidgetItem(trailing_));
  (void)layout;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width lets parents ask for the height at their width, which changes when the
  // control moves under the texts.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

bool SettingsRow::sideBySide() const { return SettingsRowLayout::wide(width()); }

// --- SettingToggleRow ---

SettingToggleRow::SettingToggleRow(const QString& title, bool value,
                                   std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), switch_(new AnimatedSwitch(this)), onChanged_(std::move(onChanged)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  auto* heading = plainLabel(title, TextRole::titleSmall, this);
  QFont f = heading->font();
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  // Stretch 1 gives the title all spare width and keeps the switch pushed to the right end.
  layout->addWidget(heading, 1);
  layout->addWidget(switch_);
  // The starting value is applied before the connection exists, so it is not reported through
  // onChanged_.
  switch_->setValue(value);
  connect(switch_, &AnimatedSwitch::toggled, this, [this](bool on) {
    if (onChanged_) onChanged_(on);
  });
}

void SettingToggleRow::setValue(bool value) { switch_->setValue(value); }

// --- ThemeChoiceChip ---

ThemeChoiceChip::ThemeChoiceChip(const QString& label, const QString& icon, bool selected,
                                 std::function<void()> onTap, QWidget* parent)
    : ChoiceButton(parent), icon_(icon) {
  setSelected(selected);
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  QFont f = textFont(TextRole::labelLarge);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  // onTap is moved into the lambda, and an empty function is skipped on click.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

QSize ThemeChoiceChip::sizeHint() const {
  const QFontMetrics fm(font());
  // The width is 14 left padding, an 18 icon, an 8 gap, the text and 16 right padding; the height
  // is fixed at 42. Text 60 wide gives 116.
  return {14 + 18 + 8 + fm.horizontalAdvance(text()) + 16, 42};
}

void ThemeChoiceChip::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool chosen = selected();
  // The chosen chip's box ends 2 pixels higher at the bottom, leaving room for the shadow painted
  // under it.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, chosen ? -3 : -1);
  if (chosen) {
    paintShadow(p, box, 14, Shadow{t.chipShadow, 4, {0, 2}});
    p.setBrush(t.surface);
    p.setPen(QPen(t.border, 1));
  } else {
    p.setBrush(t.mutedSurface);
    p.setPen(Qt::NoPen);
  }
  p.drawRoundedRect(box, 14, 14);
  // The focus ring shows only for keyboard focus, not after a click.
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, box, 14);
  const QColor ink = chosen ? t.text : t.mutedText;
  // The 18-pixel icon sits 14 from the box's left edge, its centre on the box's vertical centre.
  paintIcon(p, QRectF(box.left() + 14, box.center().y() - 9, 18, 18), icon_, ink);
  p.setPen(ink);
  // The text starts after the padding, icon and gap (40 pixels) and stops 12 before the right
  // edge.
  p.drawText(box.adjusted(14 + 18 + 8, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- ProtocolChoiceTile ---

namespace {

// The check in a filled accent circle, or an empty circle outline.
class ChoiceIndicator : public QWidget {
 public:
  ChoiceIndicator(const QAbstractButton* owner, QWidget* parent)
      : QWidget(parent), owner_(owner) {
    // This fixed 24x24 size is what the tile's layout reserves for the indicator.
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The owner's checked state is read on every paint, so the indicator follows the owner without
    // a signal of its own.
    if (owner_->isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(t.accent);
      p.drawEllipse(r);
      paintIcon(p, r.adjusted(4, 4, -4, -4), QStringLiteral("check"), t.onPrimary);
    } else {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(t.mutedText, 1.6));
      // The outline is inset one more pixel so the 1.6-wide pen stays inside the widget.
      p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
  }

 private:
  const QAbstractButton* owner_;
};

}  // namespace

ProtocolChoiceTile::ProtocolChoiceTile(bool selected, const QString& label,
                                       std::optional<QString> subtitle,
                                       std::optional<QString> badge, std::function<void()> onTap,
                                       QWidget* parent)
    : ChoiceButton(parent) {
  setSelected(selected);
  // The object name joins a fixed prefix with the label, so each tile can be found by its label.
  setObjectName(QStringLiteral("marlune-protocol-") + label);
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Expanding width with a fixed height: the tile fills the row and keeps its layout's hinted
  // height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  auto* name = new ElidedLabel(label, this);
  QFont f = textFont(TextRole::titleSmall);
  f.setWeight(QFont::Bold);
  name->setFont(f);
  top->addWidget(name, 0);
  // The tier pill appears only when a badge text is given, centred on the name line.
  if (badge) top->addWidget(new AccessTierBadge(*badge, this), 0, Qt::AlignVCenter);
  // The stretch keeps the name and pill packed to the left.
  top->addStretch(1);
  texts->addLayout(top);
  if (subtitle) {
    auto* sub = new ElidedLabel(*subtitle, this);
    sub->setFont(textFont(TextRole::bodySmall));
    sub->setMuted(true);
    sub->setObjectName(QStringLiteral("marlune-protocol-subtitle"));
    texts->addWidget(sub);
  }
  // The text column takes all spare width, and the indicator stays at its fixed 24x24 size on the
  // right.
  row->addLayout(texts, 1);
  row->addWidget(new ChoiceIndicator(this, this), 0, Qt::AlignVCenter);
  // This runs after every child is created, the indicator included, so clicks anywhere on the tile
  // reach the button.
  passClicksThrough(this);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// The hint is the layout's, which includes the 14 and 12 pixel margins and the optional subtitle
// line.
QSize ProtocolChoiceTile::sizeHint() const { return layout()->sizeHint(); }

void ProtocolChoiceTile::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool chosen = selected();
  QColor fill = chosen ? t.accent : t.mutedSurface;
  // The selected fill is the accent at 22% opacity on a dark theme and 10% on a light one; the
  // edge uses the accent at 60%.
  if (chosen) fill.setAlphaF(brightnessOf(this) == Brightness::dark ? 0.22 : 0.10);
  QColor edge = chosen ? t.accent : t.border;
  if (chosen) edge.setAlphaF(0.6);
  p.setBrush(fill);
  p.setPen(QPen(edge, 1));
  p.drawRoundedRect(box, 16, 16);
  // The focus ring uses the full rect rather than the half-pixel box, so it lines up with the
  // widget edge.
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), 16);
}

}  // namespace ui
