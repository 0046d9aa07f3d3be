// The dashboard and its parts.
#include "app/ui/dashboard_page.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/art.h"
#include "app/ui/kit.h"
#include "app/ui/server_views.h"
#include "app/ui/shared_pieces.h"
#include "app/ui/television_focus.h"
#include "app/ui/theme.h"

namespace ui {

namespace {

using namespace std::chrono_literals;
using S = ConnectionStateType;

// Face diameters in pixels for the compact and the full toggle.
constexpr int kCompactFace = 148;
constexpr int kFullFace = 196;
// The button's box holds the rings at their widest and the face's shadow.
constexpr qreal kToggleBoxShare = 1.62;
// One pulse loop and one icon turn each last 2 s.
constexpr int kPulseMs = 2000;
constexpr int kTurnMs = 2000;
// The locations column is held at this width while the left column takes the rest.
constexpr int kRightColumnWidth = 292;
constexpr int kColumnGap = 20;
constexpr int kStackGap = 16;
constexpr int kCardRadius = 20;
// How far a panel's card sits inside its widget on each side (room for its shadow).
const int kPanelShadowInset = shadowMargins(Shadow{QColor(), 10, {0, 4}}).left();

bool isDark(const QWidget* w) { return brightnessOf(w) == Brightness::dark; }

// The colour is taken by value, so the caller's colour is unchanged; alpha runs from 0 to 1.
QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(alpha);
  return c;
}

QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // With PlainText, the label never reads its text as rich-text markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(textFont(role));
  return label;
}

QFont boldFont(TextRole role) {
  QFont f = textFont(role);
  f.setWeight(QFont::Bold);
  return f;
}

// A circle of the ring colour drawn while focused; clicks go through to the button.
class ToggleFocusRing : public QWidget {
 public:
  // The ring starts hidden, and the toggle button shows it only on keyboard focus. face must be
  // set before the first paint, or the ring is drawn from 16 px.
  explicit ToggleFocusRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connection-toggle-focus-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  int face = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colorsOf(this).primary, 3));
    p.setBrush(Qt::NoBrush);
    // The ring sits 8 px outside the face all round. For the 148 px face it is a 164 px circle,
    // centred because the ring covers the whole button.
    const qreal d = face + 16;
    p.drawEllipse(QRectF(rect()).center(), d / 2, d / 2);
  }
};

// The soft glow in the state colour behind the toggle.
class ConnectionGlow : public QWidget {
 public:
  // The glow ignores the mouse, so clicks reach the toggle stacked over it.
  explicit ConnectionGlow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-connection-glow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setState(S state) {
    state_ = state;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    // The radius comes from the shorter side. For the 311×281 glow that is 140.5, so the gradient
    // fits inside the widget's height.
    const qreal r = qMin(width(), height()) / 2.0;
    QRadialGradient g(c, r);
    const QColor color = stateColor(state_);
    // Disconnected glows at half the strength of every other state.
    const qreal strength = state_ == S::disconnected ? 0.16 : 0.32;
    g.setColorAt(0, withAlpha(color, strength));
    // Colour holds 45% of the strength at 55% of the radius, then fades to transparent at the
    // edge.
    g.setColorAt(0.55, withAlpha(color, strength * 0.45));
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
  }

 private:
  S state_ = S::disconnected;
};

// The "Auto" pill: a bolt and the word in the primary colour.
class AutoLocationBadge : public QWidget {
 public:
  explicit AutoLocationBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-auto-location-badge"));
    setFont(boldFont(TextRole::labelSmall));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // The width is 8 px padding, a 14 px bolt, a 4 px gap, the word, then 10 px padding. paintEvent
  // starts the text at 26 = 8 + 14 + 4 to match.
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {8 + 14 + 4 + fm.horizontalAdvance(QStringLiteral("Auto")) + 10, fm.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor primary = colorsOf(this).primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(primary, isDark(this) ? 0.22 : 0.12));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    paintIcon(p, QRectF(8, (height() - 14) / 2.0, 14, 14), QStringLiteral("bolt"), primary);
    p.setPen(primary);
    p.drawText(QRect(26, 0, width() - 26, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Auto"));
  }
};

// The selected location under the toggle; a tap asks the list to show it.
class ActiveServerStrip : public QAbstractButton {
 public:
  // The whole strip is the button. Its children are made mouse-transparent further down so every
  // click reaches it, and StrongFocus lets Tab and clicks focus it.
  ActiveServerStrip(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("marlune-active-server"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 16, 10);
    row->setSpacing(12);
    box_ = new QWidget(this);
    box_->setFixedSize(44, 44);
    auto* boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    flag_ = new CountryFlagBadge(QString(), QString(), 22, 5, box_);
    boxLayout->addWidget(flag_, 0, Qt::AlignCenter);
    row->addWidget(box_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    city_ = new ElidedLabel(QString(), this);
    city_->setObjectName(QStringLiteral("marlune-active-server-name"));
    city_->setFont(boldFont(TextRole::titleSmall));
    top->addWidget(city_, 0);
    auto_ = new AutoLocationBadge(this);
    top->addWidget(auto_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    texts->addLayout(top);
    detail_ = new ElidedLabel(QString(), this);
    detail_->setObjectName(QStringLiteral("marlune-active-server-detail"));
    detail_->setFont(textFont(TextRole::bodySmall));
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    selected_ = plainLabel(QStringLiteral("Selected"), TextRole::labelSmall, this);
    selected_->setProperty("muted", true);
    row->addWidget(selected_);
    // findChildren covers every descendant built above, including the flag inside box_. Anything
    // added later would still catch the mouse.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }

  // `error` says why there is no server, when something failed.
  void set(const std::optional<VpnServer>& server, bool isAuto,
           const std::optional<QString>& error) {
    // hasServer_ decides whether the flag, the Auto badge and the placeholder icon drawn in
    // paintEvent are shown.
    hasServer_ = server.has_value();
    if (server) {
      flag_->set(server->profile().country(), server->profile().flagEmoji());
      city_->setText(server->profile().city());
      detail_->setText(server->profile().country() + QStringLiteral(" · ") +
                       server->latencyLabel());
    } else {
      city_->setText(QStringLiteral("No server catalog"));
      // Without a server, a given error replaces the waiting text.
      detail_->setText(error.value_or(QStringLiteral("Waiting for backend locations")));
    }
    flag_->setVisible(hasServer_);
    // The Auto badge appears only beside a real server, even when isAuto is set.
    auto_->setVisible(isAuto && hasServer_);
    update();
  }

  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    // The detail colour is reset on every paint so it follows a theme change.
    detail_->setColor(t.mutedText);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Hover changes the fill. On dark, darker(80) uses a factor below 100, which QColor turns into
    // lightening; on light, darker(103) darkens slightly.
    p.setBrush(underMouse() ? t.mutedSurface.darker(isDark(this) ? 80 : 103) : t.mutedSurface);
    // Focus shows as a 2 px primary border in place of the 1 px theme border.
    p.setPen(QPen(hasFocus() ? t.primary : t.border, hasFocus() ? 2 : 1));
    p.drawRoundedRect(r, 18, 18);
    const QRectF box = QRectF(box_->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(t.surface);
    p.drawRoundedRect(box, 12, 12);
    // With no server, the empty 44 px box gets a 22 px placeholder icon, inset 11 px on each side.
    if (!hasServer_) {
      paintIcon(p, box.adjusted(11, 11, -11, -11), QStringLiteral("travel_explore"), t.mutedText);
    }
  }

 private:
  QWidget* box_;
  CountryFlagBadge* flag_;
  ElidedLabel* city_;
  AutoLocationBadge* auto_;
  ElidedLabel* detail_;
  QLabel* selected_;
  bool hasServer_ = false;
};

// One DNS feature: green when on, quiet when off.
class DnsFeatureChip : public QWidget {
 public:
  DnsFeatureChip(const home::DnsFeatureStatus& feature, QWidget* parent)
      : QWidget(parent), feature_(feature) {
    setObjectName(QStringLiteral("marlune-dns-chip-") + feature.label);
    setFont(boldFont(TextRole::labelSmall));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses pass through to the card beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool enabled() const { return feature_.enabled; }
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(feature_.label) + 18, fm.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor green(0x059669);
    // An enabled chip gets a translucent fill of this colour, and its text shade is picked per
    // brightness below.
    p.setBrush(feature_.enabled ? withAlpha(green, 0.14) : t.mutedSurface);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(feature_.enabled ? (isDark(this) ? QColor(0x34D399) : QColor(0x047857)) : t.mutedText);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, feature_.label);
  }

 private:
  home::DnsFeatureStatus feature_;
};

}  // namespace

// One statistics card.
class StatCardWidget : public QWidget {
 public:
  explicit StatCardWidget(QWidget* parent) : QWidget(parent) {
    // The card never gets shorter than 104 px, the same height sizeHint reports.
    setMinimumHeight(104);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    iconBox_ = new QWidget(this);
    iconBox_->setFixedSize(30, 30);
    top->addWidget(iconBox_);
    label_ = new ElidedLabel(QString(), this);
    label_->setObjectName(QStringLiteral("marlune-stat-label"));
    top->addWidget(label_, 1);
    arrow_ = new QWidget(this);
    arrow_->setFixedSize(18, 18);
    top->addWidget(arrow_);
    column->addLayout(top);
    // The stretch keeps the value or the chips at the bottom of the card.
    column->addStretch(1);
    value_ = new ElidedLabel(QString(), this);
    value_->setObjectName(QStringLiteral("marlune-stat-value"));
    value_->setFont(boldFont(TextRole::titleMedium));
    column->addWidget(value_);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("marlune-dns-chips"));
    new FlowLayout(chips_, 6, 6);
    chips_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chips_);
    for (QWidget* w : {static_cast<QWidget*>(iconBox_), static_cast<QWidget*>(label_),
                       static_cast<QWidget*>(arrow_), static_cast<QWidget*>(value_)}) {
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

  void set(const StatItem& item) {
    // This set has no early return, so every call restyles the card. Only the chips are skipped
    // when unchanged, and only after the first call.
    const bool chipsChanged = item.chips != item_.chips || !built_;
    item_ = item;
    built_ = true;
    setObjectName(QStringLiteral("marlune-stat-") + item.label);
    QFont f = textFont(TextRole::labelMedium);
    f.setWeight(item.tone == StatTone::neutral ? QFont::Medium : QFont::Bold);
    label_->setFont(f);
    value_->setText(item.value);
    arrow_->setVisible(item.tappable);
    const bool hasChips = !item.chips.empty();
    value_->setVisible(!hasChips);
    chips_->setVisible(hasChips);
    chips_->setToolTip(hasChips ? item.value : QString());
    if (chipsChanged) {
      // takeAt(0) yields null once the layout is empty. Each chip widget is deleted along with its
      // layout item.
      while (QLayoutItem* old = chips_->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
      }
      for (const auto& chip : item.chips)
        chips_->layout()->addWidget(new DnsFeatureChip(chip, chips_));
    }
    syncLabel();
    update();
  }
  const StatItem& item() const { return item_; }
  // Returns the label as actually shown, which statCardLabel may have shortened for the width.
  QString shownLabel() const { return label_->text(); }
  QSize sizeHint() const override { return {220, 104}; }

 protected:
  void resizeEvent(QResizeEvent*) override { syncLabel(); }
  // The label and value colours are set here on every paint, so a theme switch reaches them on the
  // next repaint.
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    const bool dark = isDark(this);
    const auto tone = statToneColors(item_.tone);
    // A neutral card has no tone colours and inks with the item's own accent colour.
    const QColor ink = tone ? tone->tone : item_.accent;
    label_->setColor(tone ? tone->tone : t.mutedText);
    // Toned cards force the value to white on dark and to a fixed dark colour on light.
    value_->setColor(tone ? (dark ? QColor(Qt::white) : QColor(0x111827)) : t.text);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (tone) {
      QLinearGradient g(r.topLeft(), r.bottomRight());
      // On dark the tone washes from 18% to 8% alpha; on light it runs from the tone's tint to the
      // plain surface.
      if (dark) {
        g.setColorAt(0, withAlpha(tone->tone, 0.18));
        g.setColorAt(1, withAlpha(tone->tone, 0.08));
      } else {
        g.setColorAt(0, tone->lightTint);
        g.setColorAt(1, t.surface);
      }
      p.setBrush(g);
      p.setPen(QPen(withAlpha(tone->tone, 0.45), 1));
    } else {
      p.setBrush(withAlpha(t.surface, 0.96));
      p.setPen(QPen(t.border, 1));
    }
    p.drawRoundedRect(r, kCardRadius, kCardRadius);
    const QRectF box = QRectF(iconBox_->geometry());
    p.setPen(Qt::NoPen);
    // The icon's backing square is the ink at 22% alpha on dark and 12% on light.
    p.setBrush(withAlpha(ink, dark ? 0.22 : 0.12));
    p.drawRoundedRect(box, 9, 9);
    paintIcon(p, box.adjusted(6, 6, -6, -6), item_.icon, ink);
    if (item_.tappable) {
      paintIcon(p, QRectF(arrow_->geometry()), QStringLiteral("expand_more"), t.mutedText);
    }
  }

 private:
  void syncLabel() { label_->setText(statCardLabel(item_.label, width())); }

  StatItem item_;
  bool built_ = false;
  QWidget* iconBox_;
  ElidedLabel* label_;
  QWidget* arrow_;
  ElidedLabel* value_;
  QWidget* chips_;
};

namespace {

// The four cards: four in a row from 900 wide, else two rows of two.
class StatCards : public QWidget {
 public:
  // Tappable cards are handed to a RemoteFocusable parented here, and that wrapper is what the
  // grid places; the others are reparented here and placed as they are. cells_ and cards_ stay
  // aligned index for index.
  StatCards(std::function<void()> onProtocol, std::function<void()> onDns, QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-stat-cards"));
    grid_ = new QGridLayout(this);
    // Inset like the panels above and below, whose cards leave room for their shadows.
    grid_->setContentsMargins(kPanelShadowInset, 0, kPanelShadowInset, 0);
    grid_->setSpacing(12);
    // The position in this array fixes which card is tappable: index 2 opens the protocol choice,
    // index 3 the DNS settings, and the first two do nothing.
    const std::function<void()> taps[] = {{}, {}, std::move(onProtocol), std::move(onDns)};
    for (const auto& tap : taps) {
      auto* card = new StatCardWidget(nullptr);
      cards_.push_back(card);
      if (tap) {
        auto* focusable = new RemoteFocusable(tap, card, kCardRadius, this);
        cells_.push_back(focusable);
      } else {
        card->setParent(this);
        cells_.push_back(card);
      }
    }
    // The grid starts at two per row, and the first resizeEvent sets the real count.
    place(2);
  }

  // Only the first min(cards, items) pairs are updated; extra items are ignored, and extra cards
  // keep their old content.
  void set(const std::vector<StatItem>& items) {
    for (std::size_t i = 0; i < cards_.size() && i < items.size(); ++i) cards_[i]->set(items[i]);
  }
  // The StatCard value indexes cards_ directly, so its order must match the taps array.
  void setItem(StatCard card, const StatItem& item) {
    cards_[static_cast<std::size_t>(card)]->set(item);
  }
  int perRow() const { return perRow_; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(statCardsPerRow(width())); }

 private:
  // Nothing happens when the count is unchanged, so most resizes cost nothing. Otherwise every
  // cell is removed and re-added by index: with two per row, cell 3 goes to row 1, column 1; with
  // four, to row 0, column 3.
  void place(int perRow) {
    if (perRow == perRow_) return;
    perRow_ = perRow;
    for (QWidget* cell : cells_) grid_->removeWidget(cell);
    // Columns at or beyond perRow get no stretch, so the unused columns take no width.
    for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, c < perRow ? 1 : 0);
    for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
      grid_->addWidget(cells_[static_cast<std::size_t>(i)], i / perRow, i % perRow);
    }
  }

  QGridLayout* grid_;
  std::vector<StatCardWidget*> cards_;
  std::vector<QWidget*> cells_;
  int perRow_ = 0;
};

}  // namespace

// --- ConnectionToggleButton ---

ConnectionToggleButton::ConnectionToggleButton(bool compact, QWidget* parent)
    : QAbstractButton(parent), compact_(compact), focusRing_(new ToggleFocusRing(this)) {
  setObjectName(QStringLiteral("marlune-connect-toggle"));
  setAccessibleName(QStringLiteral("Connection"));
  setCursor(Qt::PointingHandCursor);
  followInputKind();
  setFocusPolicy(Qt::StrongFocus);
  // The size is fixed to the square from sizeHint: face × 1.62, so 148 gives 240 and 196 gives
  // 318.
  setFixedSize(sizeHint());
  pulse_.setStartValue(0.0);
  pulse_.setEndValue(1.0);
  pulse_.setDuration(kPulseMs);
  // A loop count of -1 repeats until syncAnimation stops it.
  pulse_.setLoopCount(-1);
  // phase_ runs from 0 to 1 each loop and drives how far the rings grow and how much they fade in
  // paintEvent.
  connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toReal();
    update();
  });
  spin_.setStartValue(0.0);
  spin_.setEndValue(1.0);
  spin_.setDuration(kTurnMs);
  // turn_ runs from 0 to 1, one full turn of the power icon.
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    turn_ = v.toReal();
    update();
  });
  // focusRing_ is held as a plain QWidget, so it is cast here to hand it the face size its ring is
  // drawn from.
  static_cast<ToggleFocusRing*>(focusRing_)->face = faceDiameter();
  // Starts or stops the pulse to match the state the button begins in.
  syncAnimation();
}

int ConnectionToggleButton::faceDiameter() const { return compact_ ? kCompactFace : kFullFace; }

QSize ConnectionToggleButton::sizeHint() const {
  const int side = qRound(faceDiameter() * kToggleBoxShare);
  return {side, side};
}

// The spin restarts only when the connecting display begins or ends. Entering runs forward from 0;
// leaving runs backward from the current angle so the icon unwinds to rest. For example, leaving
// at turn_ 0.5 starts at 1000 ms and rolls back to 0 in 1 s.
void ConnectionToggleButton::setConnectionState(ConnectionStateType state) {
  const bool wasTurning = isConnectingShown(state_);
  state_ = state;
  const bool turning = isConnectingShown(state_);
  if (turning != wasTurning) {
    spin_.stop();
    spin_.setDirection(turning ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    spin_.setCurrentTime(turning ? 0 : static_cast<int>(turn_ * kTurnMs));
    spin_.start();
  }
  syncAnimation();
  update();
}

// The pulse runs only while connected and is started only if not already running, so repeated
// connected updates don't restart the rings. Any other state stops it and zeroes phase_ so the
// rings vanish.
void ConnectionToggleButton::syncAnimation() {
  if (state_ == S::connected) {
    if (pulse_.state() != QAbstractAnimation::Running) pulse_.start();
    return;
  }
  pulse_.stop();
  phase_ = 0;
}

void ConnectionToggleButton::handleFocusChange(bool focused) {
  // Repeated focus events with the same outcome cause no repaint.
  if (focused == focused_) return;
  focused_ = focused;
  focusRing_->setVisible(focused_);
  update();
}

void ConnectionToggleButton::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  // Only focus that isKeyboardFocus accepts shows the ring; focus that fails it leaves the ring
  // hidden.
  handleFocusChange(isKeyboardFocus(this, event->reason()));
}

void ConnectionToggleButton::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  handleFocusChange(false);
}

// The ring covers the whole button, so its centre matches the face's centre.
void ConnectionToggleButton::resizeEvent(QResizeEvent*) { focusRing_->setGeometry(rect()); }

// Presses count only inside a circle 8 px past the face's edge, so the square's corners and the
// pulse rings don't press it. For the 148 face the radius is 82.
bool ConnectionToggleButton::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  const qreal r = faceDiameter() / 2.0 + 8;
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void ConnectionToggleButton::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  const bool dark = isDark(this);
  // Connected and busy states share the lit look: a stronger shadow, a brighter inner disc and
  // white ink.
  const bool active = state_ == S::connected || isBusy(state_);
  const ToggleFace face = toggleFace(state_, dark);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  const qreal d = faceDiameter();
  const qreal r = d / 2;

  if (state_ == S::connected) {
    const QColor green(0x10B981);
    // Two rings grow to 22% and 44% beyond the face radius as phase_ goes from 0 to 1. Their
    // stroke (from 0.42 alpha) and fill (from 0.10) fade to nothing as they grow.
    const qreal reach[] = {0.22, 0.44};
    for (qreal extra : reach) {
      const qreal rr = r * (1 + extra * phase_);
      p.setPen(QPen(withAlpha(green, 0.42 * (1 - phase_)), 2.5));
      p.setBrush(withAlpha(green, 0.10 * (1 - phase_)));
      p.drawEllipse(c, rr, rr);
    }
  }

  const QRectF faceRect(c.x() - r, c.y() - r, d, d);
  // Active faces cast a darker, wider and lower shadow in their own face colour.
  const Shadow shadow{withAlpha(face.from, active ? 0.45 : (dark ? 0.35 : 0.22)),
                      active ? 26.0 : 16.0,
                      {0, active ? 12.0 : 8.0}};
  paintShadow(p, faceRect, r, shadow);
  QLinearGradient g(faceRect.topLeft(), faceRect.bottomRight());
  g.setColorAt(0, face.from);
  g.setColorAt(1, face.to);
  p.setBrush(g);
  // The rim is 4 px wide, from toggleFace or else the theme border. The 2 px inset keeps the whole
  // stroke inside faceRect.
  p.setPen(QPen(face.rim.value_or(t.border), 4));
  p.drawEllipse(faceRect.adjusted(2, 2, -2, -2));

  // The inner disc is 60% of the face and the icon 36%. For a 148 face that is about 89 and 53 px.
  const qreal inner = d * 0.6;
  p.setPen(Qt::NoPen);
  if (active || state_ == S::error) {
    p.setBrush(QColor(255, 255, 255, 38));
  } else {
    p.setBrush(dark ? QColor(255, 255, 255, 14) : QColor(15, 118, 110, 14));
  }
  p.drawEllipse(c, inner / 2, inner / 2);

  const qreal iconSize = d * 0.36;
  const QColor ink = active || state_ == S::error ? QColor(Qt::white) : t.mutedText;
  // Translating to the centre before rotating makes the icon spin about the face's centre.
  // save/restore keeps later painting unrotated.
  p.save();
  p.translate(c);
  p.rotate(turn_ * 360);
  paintIcon(p, QRectF(-iconSize / 2, -iconSize / 2, iconSize, iconSize),
            QStringLiteral("power_settings_new"), ink);
  p.restore();
}

// --- ConnectionToggle ---

ConnectionToggle::ConnectionToggle(ConnectionStateType state, std::function<void()> onPressed,
                                   const QString& protocolLabel, bool compact, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // A tight 6 px gap keeps the status word and hint close under the button.
  column->setSpacing(6);
  button_ = new ConnectionToggleButton(compact, this);
  column->addWidget(button_, 0, Qt::AlignHCenter);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  statusRow->addStretch(1);
  dot_ = new QWidget(this);
  dot_->setFixedSize(9, 9);
  statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
  word_ = plainLabel(QString(), TextRole::labelLarge, this);
  word_->setObjectName(QStringLiteral("marlune-connection-state"));
  QFont f = boldFont(TextRole::labelLarge);
  // Absolute letter spacing of 1.4 px widens the bold status word.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
  word_->setFont(f);
  statusRow->addWidget(word_, 0, Qt::AlignVCenter);
  statusRow->addStretch(1);
  column->addLayout(statusRow);
  hint_ = new ElidedLabel(QString(), this);
  hint_->setObjectName(QStringLiteral("marlune-connection-hint"));
  hint_->setFont(textFont(TextRole::bodySmall));
  hint_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  column->addWidget(hint_);
  // The click is forwarded only when a callback was given.
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  set(state, protocolLabel);
}

// The button gets the state first, because restyle reads the state back from the button.
void ConnectionToggle::set(ConnectionStateType state, const QString& protocolLabel) {
  button_->setConnectionState(state);
  word_->setText(connectionStatusWord(state));
  hint_->setText(connectionHint(state, protocolLabel));
  restyle();
}

QString ConnectionToggle::statusWord() const { return word_->text(); }
QString ConnectionToggle::hint() const { return hint_->text(); }

// The word and dot colours are frozen into stylesheets. They are reapplied on show and on palette
// change so they follow the theme.
void ConnectionToggle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyle();
}

void ConnectionToggle::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

void ConnectionToggle::restyle() {
  const S state = button_->connectionState();
  // Disconnected uses the muted text colour; every other state uses its state colour.
  const QColor ink = state == S::disconnected ? mutedText(this) : stateColor(state);
  word_->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
  dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(ink.name()));
  hint_->setColor(mutedText(this));
}

// --- DashboardPageView ---

namespace {

// Copies only the fields the statistics cards are built from.
StatInputs statInputs(const DashboardPageView::Inputs& in) {
  return {in.connectionState, in.elapsedSeconds, in.ipText,
          in.protocolLabel,   in.dnsLabel,       in.dnsFeatures};
}

// Compares only what the locations list shows: the selection, the auto server name, and each
// server's id, latency and health, in order. Other server changes don't trigger a resync.
bool sameLocations(const DashboardPageView::Inputs& a, const DashboardPageView::Inputs& b) {
  if (a.selectedProfileId != b.selectedProfileId || a.autoServerName != b.autoServerName ||
      a.servers.size() != b.servers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.servers.size(); ++i) {
    const auto& x = a.servers[i];
    const auto& y = b.servers[i];
    if (x.profile().id() != y.profile().id() || x.latencyMs() != y.latencyMs() ||
        x.healthStatus() != y.healthStatus()) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The left column stacks the hero panel, the statistics cards, the kill switch and a stretch; the
// right holds the fixed-width locations panel. Each callback is checked before it is called, so
// any of them may be left empty.
DashboardPageView::DashboardPageView(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                                     QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-dashboard"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kColumnGap);

  auto* left = new QVBoxLayout;
  left->setSpacing(kStackGap);

  // The hero: glow and toggle stacked, then the selected location.
  auto* hero = new QWidget;
  auto* heroColumn = new QVBoxLayout(hero);
  heroColumn->setContentsMargins(0, 0, 0, 0);
  heroColumn->setSpacing(16);
  auto* stack = new QWidget(hero);
  auto* stackGrid = new QGridLayout(stack);
  stackGrid->setContentsMargins(0, 0, 0, 0);
  glow_ = new ConnectionGlow(stack);
  // The glow is sized around the compact face at 311×281, wider than it is tall.
  glow_->setFixedSize(qRound(kCompactFace * 2.1), qRound(kCompactFace * 1.9));
  stackGrid->addWidget(glow_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
  toggle_ = new ConnectionToggle(
      inputs_.connectionState,
      [this] {
        if (callbacks_.onToggleConnection) callbacks_.onToggleConnection();
      },
      inputs_.protocolLabel, true, stack);
  // The glow and the toggle share grid cell 0,0, top-centred, so they overlap. raise keeps the
  // toggle above the glow for painting and clicks.
  stackGrid->addWidget(toggle_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
  toggle_->raise();
  heroColumn->addWidget(stack);
  // A tap on the strip asks the locations list to scroll to the selected server.
  strip_ = new ActiveServerStrip([this] { revealSelectedLocation(); }, hero);
  heroColumn->addWidget(strip_);
  auto* heroPanel = new Panel(hero, QMargins(22, 18, 22, 20), 28);
  heroPanel->setObjectName(QStringLiteral("marlune-connection-hero"));
  left->addWidget(heroPanel);

  stats_ = new StatCards(
      [this] {
        if (callbacks_.onOpenProtocol) callbacks_.onOpenProtocol();
      },
      [this] {
        if (callbacks_.onOpenSettings) callbacks_.onOpenSettings();
      },
      this);
  left->addWidget(stats_);

  killSwitch_ =
      new SettingToggleRow(QStringLiteral("Kill switch"), inputs_.killSwitch, [this](bool on) {
        if (callbacks_.onKillSwitchChanged) callbacks_.onKillSwitchChanged(on);
      });
  killSwitch_->setObjectName(QStringLiteral("marlune-kill-switch"));
  left->addWidget(new Panel(killSwitch_, QMargins(18, 6, 14, 6), 22));
  left->addStretch(1);
  row->addLayout(left, 1);

  ServerBrowser::Inputs browserInputs;
  browserInputs.title = QStringLiteral("Locations");
  browserInputs.fillHeight = true;
  browserInputs.compact = true;
  locations_ = new ServerBrowser(std::move(browserInputs), {[this](const QString& id) {
                                   if (callbacks_.onSelectServer) callbacks_.onSelectServer(id);
                                 }},
                                 timers);
  auto* right = new Panel(locations_, QMargins(16, 16, 12, 12), 24);
  // The locations panel keeps the right column's width and at least 320 px of height.
  right->setFixedWidth(kRightColumnWidth);
  right->setMinimumHeight(320);
  row->addWidget(right);

  // The first fill of all three areas happens once the widgets exist.
  syncHero();
  syncStats();
  syncLocations();
}

DashboardPageView::~DashboardPageView() = default;

void DashboardPageView::syncHero() {
  toggle_->set(inputs_.connectionState, inputs_.protocolLabel);
  // glow_ and strip_ are held as base pointers and cast to their concrete types to reach their
  // setters.
  static_cast<ConnectionGlow*>(glow_)->setState(inputs_.connectionState);
  static_cast<ActiveServerStrip*>(strip_)->set(inputs_.activeServer, inputs_.isAuto,
                                               inputs_.catalogError);
}

void DashboardPageView::syncStats() {
  static_cast<StatCards*>(stats_)->set(statItems(statInputs(inputs_)));
}

void DashboardPageView::syncLocations() {
  ServerBrowser::Inputs in = locations_->inputs();
  in.servers = inputs_.servers;
  in.selectedId = inputs_.selectedProfileId;
  in.autoServerName = inputs_.autoServerName;
  locations_->setInputs(std::move(in));
}

void DashboardPageView::setInputs(Inputs inputs) {
  // std::exchange leaves the previous inputs in old for the comparisons below.
  const Inputs old = std::exchange(inputs_, std::move(inputs));
  // The active server's id and latency label are compared only when the old one exists. The
  // has_value check before it ensures the new one exists too.
  const bool heroChanged =
      old.connectionState != inputs_.connectionState ||
      old.protocolLabel != inputs_.protocolLabel || old.isAuto != inputs_.isAuto ||
      old.activeServer.has_value() != inputs_.activeServer.has_value() ||
      old.catalogError != inputs_.catalogError ||
      (old.activeServer &&
       (old.activeServer->profile().id() != inputs_.activeServer->profile().id() ||
        old.activeServer->latencyLabel() != inputs_.activeServer->latencyLabel()));
  if (heroChanged) syncHero();
  // The stats are rebuilt on every call.
  syncStats();
  // Against the switch itself: a refused flip comes back as the old value.
  if (killSwitch_->toggle()->isChecked() != inputs_.killSwitch) {
    // setValue puts the row back in line with the confirmed state.
    killSwitch_->setValue(inputs_.killSwitch);
  }
  // The locations list is pushed only when what it shows differs.
  if (!sameLocations(old, inputs_)) syncLocations();
}

// Only the time card is rebuilt, and unchanged seconds are skipped.
void DashboardPageView::setElapsedSeconds(int seconds) {
  if (seconds == inputs_.elapsedSeconds) return;
  inputs_.elapsedSeconds = seconds;
  static_cast<StatCards*>(stats_)->setItem(StatCard::time,
                                           statItem(StatCard::time, statInputs(inputs_)));
}

void DashboardPageView::revealSelectedLocation() {
  // Each tap on the strip is counted, whether or not a locations list exists.
  ++revealRequests_;
  if (locations_) locations_->revealSelectedServer();
}

}  // namespace ui
