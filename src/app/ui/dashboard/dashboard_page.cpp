// The dashboard and its parts.
#include "app/ui/dashboard/dashboard_page.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/locations/server_browser.h"
#include "app/ui/foundation/shared_pieces.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/window_services.h"

namespace ui {

namespace {

using namespace std::chrono_literals;
using S = ConnectionStateType;

constexpr int kCompactFace = 148;
constexpr int kFullFace = 196;
// The button's box holds the rings at their widest and the face's shadow.
constexpr qreal kToggleBoxShare = 1.62;
constexpr int kPulseMs = 2000;
// The rings move under a pixel a frame at 30 frames a second; more would not look smoother.
constexpr int kPulseFrameMs = 33;
constexpr int kPulseFrames = kPulseMs / kPulseFrameMs + 1;
// How far each pulse ring grows past the face, as a share of its radius.
constexpr qreal kRingReach[] = {0.22, 0.44};
constexpr int kTurnMs = 2000;
constexpr int kRightColumnWidth = 292;
constexpr int kColumnGap = 20;
constexpr int kStackGap = 16;
// The tighter arrangement of a short window (the smallest window leaves the page 596 high).
constexpr int kTightFace = 92;
constexpr int kTightStackGap = 8;
constexpr int kStatCardHeight = 104;
constexpr int kTightStatCardHeight = 76;
constexpr int kTightestPageHeight = 596;
constexpr QMargins kHeroInsets(22, 18, 22, 20);
constexpr QMargins kTightHeroInsets(22, 12, 22, 12);
constexpr int kHeroGap = 16;
constexpr int kTightHeroGap = 8;
constexpr int kCardRadius = 20;
// How far a panel's card sits inside its widget on each side (room for its shadow).
const int kPanelShadowInset = shadowMargins(Shadow{QColor(), 10, {0, 4}}).left();

bool isDark(const QWidget* w) { return brightnessOf(w) == Brightness::dark; }

QFont boldFont(TextRole role) {
  QFont f = textFont(role);
  f.setWeight(QFont::Bold);
  return f;
}

// A circle of the ring colour drawn while focused; clicks go through to the button.
class ToggleFocusRing : public QWidget {
 public:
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
    const qreal d = face + 16;
    p.drawEllipse(QRectF(rect()).center(), d / 2, d / 2);
  }
};

// The soft glow in the state colour behind the toggle.
class ConnectionGlow : public QWidget {
 public:
  explicit ConnectionGlow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-connection-glow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setState(S state) {
    if (state == state_) return;
    state_ = state;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0,
                 picture(size(), stateColor(state_, brightnessOf(this)),
                         state_ == S::disconnected ? 0.16 : 0.32, devicePixelRatioF()));
  }

 private:
  // Drawn once per size and colour and kept in the pixmap cache.
  static QPixmap picture(QSize size, const QColor& color, qreal strength, qreal dpr) {
    const QString key = QStringLiteral("connection-glow:%1x%2:%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba())
                            .arg(strength)
                            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = QPixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(QPointF(), QSizeF(size)).center();
    const qreal r = qMin(size.width(), size.height()) / 2.0;
    QRadialGradient g(c, r);
    g.setColorAt(0, withAlpha(color, strength));
    g.setColorAt(0.55, withAlpha(color, strength * 0.45));
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
  }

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
    detail_->setMuted(true);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    selected_ = plainLabel(QStringLiteral("Selected"), TextRole::labelSmall, this);
    selected_->setProperty("muted", true);
    row->addWidget(selected_);
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) onTap();
    });
  }

  // `error` says why there is no server, when something failed.
  void set(const std::optional<VpnServer>& server, bool isAuto,
           const std::optional<QString>& error) {
    hasServer_ = server.has_value();
    if (server) {
      flag_->set(server->profile().country(), server->profile().flagEmoji());
      city_->setText(server->profile().city());
      detail_->setText(server->profile().country() + QStringLiteral(" · ") +
                       server->latencyLabel());
    } else {
      city_->setText(QStringLiteral("No server catalog"));
      detail_->setText(error.value_or(QStringLiteral("Waiting for backend locations")));
    }
    flag_->setVisible(hasServer_);
    auto_->setVisible(isAuto && hasServer_);
    update();
  }

  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(underMouse() ? t.mutedSurface.darker(isDark(this) ? 80 : 103) : t.mutedSurface);
    p.setPen(QPen(t.border, 1));
    p.drawRoundedRect(r, 18, 18);
    if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), 18);
    const QRectF box = QRectF(box_->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(t.surface);
    p.drawRoundedRect(box, 12, 12);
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
    p.setBrush(feature_.enabled ? t.dnsChipFill : t.mutedSurface);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(feature_.enabled ? t.dnsChipText : t.mutedText);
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
    setMinimumHeight(kStatCardHeight);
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
    if (built_ && item == item_) return;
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
      while (QLayoutItem* old = chips_->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
      }
      for (const auto& chip : item.chips)
        chips_->layout()->addWidget(new DnsFeatureChip(chip, chips_));
    }
    syncLabel();
    syncInk();
    update();
  }
  const StatItem& item() const { return item_; }
  QString shownLabel() const { return label_->text(); }
  QSize sizeHint() const override { return {220, height_}; }
  // Lower, with less padding, in a short window.
  void setTight(bool tight) {
    height_ = tight ? kTightStatCardHeight : kStatCardHeight;
    const int pad = tight ? 10 : 14;
    layout()->setContentsMargins(14, pad, 14, pad);
    layout()->setSpacing(tight ? 4 : 10);
    setMinimumHeight(height_);
    updateGeometry();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { syncLabel(); }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (isThemeChange(event)) syncInk();
  }
  void paintEvent(QPaintEvent*) override {
    const ColorTable& t = colorsOf(this);
    const bool dark = isDark(this);
    const auto tone = statToneColors(item_.tone, brightnessOf(this));
    const QColor ink = tone ? tone->tone : t.*item_.accent;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (tone) {
      QLinearGradient g(r.topLeft(), r.bottomRight());
      g.setColorAt(0, tone->tint);
      g.setColorAt(1, dark ? withAlpha(tone->tone, 0.08) : t.surface);
      p.setBrush(g);
      p.setPen(QPen(withAlpha(tone->tone, 0.45), 1));
    } else {
      p.setBrush(withAlpha(t.surface, 0.96));
      p.setPen(QPen(t.border, 1));
    }
    p.drawRoundedRect(r, kCardRadius, kCardRadius);
    const QRectF box = QRectF(iconBox_->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(ink, dark ? 0.22 : 0.12));
    p.drawRoundedRect(box, 9, 9);
    paintIcon(p, box.adjusted(6, 6, -6, -6), item_.icon, ink);
    if (item_.tappable) {
      paintIcon(p, QRectF(arrow_->geometry()), QStringLiteral("expand_more"), t.mutedText);
    }
  }

 private:
  void syncLabel() { label_->setText(statCardLabel(item_.label, width())); }
  // The label and value take the tone's colours, or the theme's on a neutral card.
  void syncInk() {
    const ColorTable& t = colorsOf(this);
    const auto tone = statToneColors(item_.tone, brightnessOf(this));
    label_->setColor(tone ? tone->tone : t.mutedText);
    value_->setColor(tone ? t.tonedValue : t.text);
  }

  StatItem item_;
  bool built_ = false;
  int height_ = kStatCardHeight;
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
  StatCards(std::function<void()> onProtocol, std::function<void()> onDns, QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-stat-cards"));
    grid_ = new QGridLayout(this);
    // Inset like the panels above and below, whose cards leave room for their shadows.
    grid_->setContentsMargins(kPanelShadowInset, 0, kPanelShadowInset, 0);
    grid_->setSpacing(12);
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
    place(2);
  }

  void set(const std::vector<StatItem>& items) {
    for (std::size_t i = 0; i < cards_.size() && i < items.size(); ++i) cards_[i]->set(items[i]);
  }
  void setItem(StatCard card, const StatItem& item) {
    cards_[static_cast<std::size_t>(card)]->set(item);
  }
  int perRow() const { return perRow_; }
  void setTight(bool tight) {
    for (StatCardWidget* card : cards_) card->setTight(tight);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(statCardsPerRow(width())); }

 private:
  void place(int perRow) {
    if (perRow == perRow_) return;
    perRow_ = perRow;
    for (QWidget* cell : cells_) grid_->removeWidget(cell);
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
  setFixedSize(sizeHint());
  pulse_.setStartValue(0.0);
  pulse_.setEndValue(1.0);
  pulse_.setDuration(kPulseMs);
  pulse_.setLoopCount(-1);
  // Each frame repaints only what moved: the rings' square around the face, the turning icon.
  connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const int frame = pulse_.currentLoopTime() / kPulseFrameMs;
    if (frame == pulseFrame_) return;
    pulseFrame_ = frame;
    phase_ = v.toReal();
    update(pulseArea_);
  });
  spin_.setStartValue(0.0);
  spin_.setEndValue(1.0);
  spin_.setDuration(kTurnMs);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    turn_ = v.toReal();
    update(iconArea());
  });
  finishWhenHidden(this, &spin_);
  static_cast<ToggleFocusRing*>(focusRing_)->face = faceDiameter();
  syncAnimation();
}

int ConnectionToggleButton::faceDiameter() const {
  if (faceOverride_ > 0) return faceOverride_;
  return compact_ ? kCompactFace : kFullFace;
}

void ConnectionToggleButton::setFaceOverride(int diameter) {
  if (diameter == faceOverride_) return;
  faceOverride_ = diameter;
  static_cast<ToggleFocusRing*>(focusRing_)->face = faceDiameter();
  front_ = QPixmap();
  setFixedSize(sizeHint());
  update();
}

QSize ConnectionToggleButton::sizeHint() const {
  const int side = qRound(faceDiameter() * kToggleBoxShare);
  return {side, side};
}

void ConnectionToggleButton::setConnectionState(ConnectionStateType state) {
  if (state == state_) return;
  const bool wasTurning = isConnectingShown(state_);
  state_ = state;
  const bool turning = isConnectingShown(state_);
  if (turning != wasTurning) {
    spin_.stop();
    spin_.setDirection(turning ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    spin_.setCurrentTime(turning ? 0 : static_cast<int>(turn_ * kTurnMs));
    spin_.start();
  }
  front_ = QPixmap();
  syncAnimation();
  update();
}

void ConnectionToggleButton::syncAnimation() {
  if (state_ == S::connected) {
    // Held while nobody sees it, and taken up where it was when shown again.
    if (!onScreen_) {
      if (pulse_.state() == QAbstractAnimation::Running) pulse_.pause();
    } else if (pulse_.state() == QAbstractAnimation::Paused) {
      pulse_.resume();
    } else if (pulse_.state() == QAbstractAnimation::Stopped) {
      pulse_.start();
    }
  } else {
    pulse_.stop();
    phase_ = 0;
    pulseFrame_ = -1;
  }
  if (pulse_.state() != QAbstractAnimation::Running) ringFrames_.clear();
  holdBackdrop(pulse_.state() == QAbstractAnimation::Running);
}

void ConnectionToggleButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  if (!watchingWindow_) {
    window()->installEventFilter(this);
    watchingWindow_ = true;
  }
  onScreen_ = true;
  syncAnimation();
  autofocus();
}

void ConnectionToggleButton::autofocus() {
  // Navigated by direction (a television), the toggle takes focus when its page first shows,
  // unless an open overlay holds it.
  if (autofocused_ || !isDirectionalNavigation(this)) return;
  autofocused_ = true;
  for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (qobject_cast<const ModalFocusTrap*>(w)) return;
  }
  setFocus(Qt::OtherFocusReason);
}

void ConnectionToggleButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  onScreen_ = false;
  syncAnimation();
}

QRect ConnectionToggleButton::iconArea() const {
  // The icon's box turned by any angle stays inside this square.
  const int side = qCeil(faceDiameter() * 0.36 * M_SQRT2) + 2;
  return QRect(QPoint(), QSize(side, side))
      .translated(rect().center() - QPoint(side / 2, side / 2));
}

void ConnectionToggleButton::handleFocusChange(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  focusRing_->setVisible(focused_);
  update();
}

void ConnectionToggleButton::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  handleFocusChange(isKeyboardFocus(this, event->reason()));
}

void ConnectionToggleButton::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  handleFocusChange(false);
}

void ConnectionToggleButton::resizeEvent(QResizeEvent*) {
  focusRing_->setGeometry(rect());
  // The rings' square, to their widest reach and pen: one rectangle paints far cheaper than the
  // ring-shaped band itself.
  const qreal outer = faceDiameter() / 2.0 * (1 + kRingReach[1]) + 3;
  const QPointF c = QRectF(rect()).center();
  pulseArea_ = QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer).toAlignedRect();
}

bool ConnectionToggleButton::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  const qreal r = faceDiameter() / 2.0 + 8;
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

// What lies under the button, drawn by its ancestors and by the siblings below it (the glow),
// without the button and without anything above it (a sheet, a message).
QPixmap ConnectionToggleButton::backdropPicture() const {
  const qreal dpr = devicePixelRatioF();
  QPixmap picture(size() * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  QWidget* top = window();
  const QPoint origin = mapTo(top, QPoint());
  auto draw = [&](QWidget* w, QWidget::RenderFlags flags) {
    const QPoint at = w == top ? origin : w->mapFrom(top, origin);
    const QRect source = QRect(at, size()) & w->rect();
    if (!source.isEmpty()) w->render(&p, source.topLeft() - at, QRegion(source), flags);
  };
  std::vector<QWidget*> chain;
  for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    chain.insert(chain.begin(), w);
  }
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const QObject* next = i + 1 < chain.size() ? static_cast<const QObject*>(chain[i + 1]) : this;
    draw(chain[i], {});
    for (QObject* child : chain[i]->children()) {
      if (child == next) break;
      auto* below = qobject_cast<QWidget*>(child);
      if (below && !below->isWindow() && below->isVisible()) {
        draw(below, QWidget::DrawChildren);
      }
    }
  }
  return picture;
}

// While the pulse runs the button is opaque: it draws what lies under it from a picture, so the
// window is not repainted under every frame. Taken a turn later, once the whole page has its
// new state.
void ConnectionToggleButton::holdBackdrop(bool hold) {
  backdrop_ = QPixmap();
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  if (!hold) return;
  if (backdropPosted_) return;
  backdropPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        backdropPosted_ = false;
        if (pulse_.state() != QAbstractAnimation::Running) return;
        backdrop_ = backdropPicture();
        setAttribute(Qt::WA_OpaquePaintEvent, true);
      },
      Qt::QueuedConnection);
}

bool ConnectionToggleButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
      front_ = QPixmap();
      holdBackdrop(pulse_.state() == QAbstractAnimation::Running);
      break;
    default:
      break;
  }
  return QAbstractButton::event(e);
}

bool ConnectionToggleButton::eventFilter(QObject* watched, QEvent* e) {
  // The window's backdrop is drawn to its size.
  if (watched == window() && e->type() == QEvent::Resize) {
    holdBackdrop(pulse_.state() == QAbstractAnimation::Running);
  }
  return QAbstractButton::eventFilter(watched, e);
}

void ConnectionToggleButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (testAttribute(Qt::WA_OpaquePaintEvent)) p.drawPixmap(0, 0, backdrop_);
  p.setRenderHint(QPainter::Antialiasing);

  // A running pulse draws each frame's rings from a picture: rasterising them again every frame
  // is what costs.
  if (pulse_.state() == QAbstractAnimation::Running && pulseFrame_ >= 0) {
    const int frame = std::min(pulseFrame_, kPulseFrames - 1);
    const qreal phase = qreal(frame) * kPulseFrameMs / kPulseMs;
    const qreal dpr = devicePixelRatioF();
    if (ringFrames_.size() != kPulseFrames) ringFrames_.assign(kPulseFrames, QPixmap());
    QPixmap& rings = ringFrames_[frame];
    const qreal reach = faceDiameter() / 2.0 * (1 + kRingReach[1] * phase) + 2;
    const QPointF c = QRectF(rect()).center();
    const QRect area = QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach).toAlignedRect();
    if (rings.isNull() || rings.devicePixelRatio() != dpr) {
      rings = QPixmap(area.size() * dpr);
      rings.setDevicePixelRatio(dpr);
      rings.fill(Qt::transparent);
      QPainter rp(&rings);
      rp.setRenderHint(QPainter::Antialiasing);
      rp.translate(-area.topLeft());
      paintRings(rp, phase);
    }
    p.drawPixmap(area.topLeft(), rings);
  } else if (state_ == S::connected) {
    paintRings(p, phase_);
  }

  // While the pulse runs the face is drawn once and laid over each frame's rings.
  if (pulse_.state() != QAbstractAnimation::Running ||
      spin_.state() == QAbstractAnimation::Running) {
    front_ = QPixmap();
    paintFace(p);
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const bool dark = isDark(this);
  if (front_.isNull() || front_.devicePixelRatio() != dpr || frontDark_ != dark ||
      frontTurn_ != turn_) {
    front_ = QPixmap(size() * dpr);
    front_.setDevicePixelRatio(dpr);
    front_.fill(Qt::transparent);
    QPainter fp(&front_);
    fp.setRenderHint(QPainter::Antialiasing);
    paintFace(fp);
    frontDark_ = dark;
    frontTurn_ = turn_;
  }
  p.drawPixmap(0, 0, front_);
}

// The two green rings behind the face, grown and faded to the pulse's phase.
void ConnectionToggleButton::paintRings(QPainter& p, qreal phase) const {
  const QPointF c = QRectF(rect()).center();
  const qreal r = faceDiameter() / 2.0;
  const QColor green = colorsOf(this).stateConnected;
  for (qreal extra : kRingReach) {
    const qreal rr = r * (1 + extra * phase);
    p.setPen(QPen(withAlpha(green, 0.42 * (1 - phase)), 2.5));
    p.setBrush(withAlpha(green, 0.10 * (1 - phase)));
    p.drawEllipse(c, rr, rr);
  }
}

// The face with its shadow, the inner disc and the power icon.
void ConnectionToggleButton::paintFace(QPainter& p) const {
  const ColorTable& t = colorsOf(this);
  const bool dark = isDark(this);
  const bool active = state_ == S::connected || isBusy(state_);
  const ToggleFace face = toggleFace(state_, dark);
  const QPointF c = QRectF(rect()).center();
  const qreal d = faceDiameter();
  const qreal r = d / 2;

  const QRectF faceRect(c.x() - r, c.y() - r, d, d);
  const Shadow shadow{withAlpha(face.from, active ? 0.45 : (dark ? 0.35 : 0.22)),
                      active ? 26.0 : 16.0,
                      {0, active ? 12.0 : 8.0}};
  const QMargins m = shadowMargins(shadow);
  p.drawPixmap(faceRect.topLeft() - QPointF(m.left(), m.top()),
               shadowPixmap(faceRect.size(), r, shadow, devicePixelRatioF()));
  QLinearGradient g(faceRect.topLeft(), faceRect.bottomRight());
  g.setColorAt(0, face.from);
  g.setColorAt(1, face.to);
  p.setBrush(g);
  p.setPen(QPen(face.rim.value_or(t.border), 4));
  p.drawEllipse(faceRect.adjusted(2, 2, -2, -2));

  const qreal inner = d * 0.6;
  p.setPen(Qt::NoPen);
  p.setBrush(active || state_ == S::error ? t.toggleDiscActive : t.toggleDiscIdle);
  p.drawEllipse(c, inner / 2, inner / 2);

  const qreal iconSize = d * 0.36;
  const QColor ink = active || state_ == S::error ? t.onHue : t.mutedText;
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
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  set(state, protocolLabel);
}

void ConnectionToggle::set(ConnectionStateType state, const QString& protocolLabel) {
  button_->setConnectionState(state);
  word_->setText(connectionStatusWord(state));
  hint_->setText(connectionHint(state, protocolLabel));
  restyle();
}

QString ConnectionToggle::statusWord() const { return word_->text(); }
QString ConnectionToggle::hint() const { return hint_->text(); }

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
  const QColor ink =
      state == S::disconnected ? mutedText(this) : stateColor(state, brightnessOf(this));
  // The same style sheet again would restyle and repaint them for nothing.
  const QString word = QStringLiteral("color: %1;").arg(ink.name());
  if (word_->styleSheet() != word) word_->setStyleSheet(word);
  const QString dot = QStringLiteral("background: %1; border-radius: 4px;").arg(ink.name());
  if (dot_->styleSheet() != dot) dot_->setStyleSheet(dot);
  hint_->setColor(mutedText(this));
}

// --- DashboardPageView ---

namespace {

StatInputs statInputs(const DashboardPageView::Inputs& in) {
  return {in.connectionState, in.elapsedSeconds, in.ipText,
          in.protocolLabel,   in.dnsLabel,       in.dnsFeatures};
}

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
  heroColumn->setSpacing(kHeroGap);
  auto* stack = new QWidget(hero);
  auto* stackGrid = new QGridLayout(stack);
  stackGrid->setContentsMargins(0, 0, 0, 0);
  glow_ = new ConnectionGlow(stack);
  glow_->setFixedSize(qRound(kCompactFace * 2.1), qRound(kCompactFace * 1.9));
  stackGrid->addWidget(glow_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
  toggle_ = new ConnectionToggle(
      inputs_.connectionState,
      [this] {
        if (callbacks_.onToggleConnection) callbacks_.onToggleConnection();
      },
      inputs_.protocolLabel, true, stack);
  stackGrid->addWidget(toggle_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
  toggle_->raise();
  heroColumn->addWidget(stack);
  strip_ = new ActiveServerStrip([this] { revealSelectedLocation(); }, hero);
  heroColumn->addWidget(strip_);
  tunnelNote_ = new ElidedLabel(QString(), hero);
  tunnelNote_->setObjectName(QStringLiteral("marlune-dashboard-tunnel-location"));
  tunnelNote_->setFont(textFont(TextRole::bodySmall));
  tunnelNote_->setMuted(true);
  tunnelNote_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  heroColumn->addWidget(tunnelNote_);
  heroPanel_ = new Panel(hero, kHeroInsets, 28);
  auto* heroPanel = heroPanel_;
  heroPanel->setObjectName(QStringLiteral("marlune-connection-hero"));
  left->addWidget(heroPanel);

  stats_ = new StatCards(
      [this] {
        if (callbacks_.onOpenProtocol) callbacks_.onOpenProtocol();
      },
      [this] {
        if (callbacks_.onOpenSettings) callbacks_.onOpenSettings();
      },
      nullptr);
  // Parented by the layout, after the hero: Tab reaches the toggle and strip before the cards.
  left->addWidget(stats_);

  killSwitch_ =
      new SettingToggleRow(QStringLiteral("Kill switch"), inputs_.killSwitch, [this](bool on) {
        if (callbacks_.onKillSwitchChanged) callbacks_.onKillSwitchChanged(on);
      });
  killSwitch_->setObjectName(QStringLiteral("marlune-kill-switch"));
  killSwitch_->toggle()->setObjectName(QStringLiteral("marlune-kill-switch-switch"));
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
  right->setFixedWidth(kRightColumnWidth);
  right->setMinimumHeight(320);
  row->addWidget(right);

  // The page may be given less than the roomy arrangement needs; resizeEvent then tightens it.
  setMinimumHeight(kTightestPageHeight);
  syncHero();
  syncStats();
  syncLocations();
}

DashboardPageView::~DashboardPageView() = default;

void DashboardPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit();
}

bool DashboardPageView::event(QEvent* event) {
  const bool done = QWidget::event(event);
  // A part that grew at the same size (the "Connected through" line shown) can need the tighter
  // arrangement too; the layout has been redone by now.
  if (event->type() == QEvent::LayoutRequest) fit();
  return done;
}

void DashboardPageView::fit() {
  if (!tight_) roomyHeight_ = layout()->minimumSize().height();
  setTight(height() < roomyHeight_);
}

void DashboardPageView::setTight(bool tight) {
  if (tight == tight_) return;
  tight_ = tight;
  toggle_->button()->setFaceOverride(tight ? kTightFace : 0);
  const int face = tight ? kTightFace : kCompactFace;
  glow_->setFixedSize(qRound(face * 2.1), qRound(face * 1.9));
  static_cast<StatCards*>(stats_)->setTight(tight);
  heroPanel_->setInsets(tight ? kTightHeroInsets : kHeroInsets);
  static_cast<QBoxLayout*>(heroPanel_->child()->layout())
      ->setSpacing(tight ? kTightHeroGap : kHeroGap);
  if (auto* row = qobject_cast<QBoxLayout*>(layout())) {
    if (auto* left = qobject_cast<QBoxLayout*>(row->itemAt(0)->layout())) {
      left->setSpacing(tight ? kTightStackGap : kStackGap);
    }
  }
}

void DashboardPageView::syncHero() {
  toggle_->set(inputs_.connectionState, inputs_.protocolLabel);
  static_cast<ConnectionGlow*>(glow_)->setState(inputs_.connectionState);
  static_cast<ActiveServerStrip*>(strip_)->set(inputs_.activeServer, inputs_.isAuto,
                                               inputs_.catalogError);
  tunnelNote_->setText(inputs_.tunnelNote.value_or(QString()));
  const bool noteShown = inputs_.tunnelNote.has_value();
  // The roomy arrangement's height was measured with the line as it was; while tight it is not
  // measured again, so the line's own room is added or given back.
  if (tight_ && noteShown != !tunnelNote_->isHidden()) {
    const int room = tunnelNote_->sizeHint().height() + kHeroGap;
    roomyHeight_ += noteShown ? room : -room;
  }
  tunnelNote_->setVisible(noteShown);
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
  const Inputs old = std::exchange(inputs_, std::move(inputs));
  const bool heroChanged =
      old.connectionState != inputs_.connectionState ||
      old.protocolLabel != inputs_.protocolLabel || old.isAuto != inputs_.isAuto ||
      old.activeServer.has_value() != inputs_.activeServer.has_value() ||
      old.catalogError != inputs_.catalogError || old.tunnelNote != inputs_.tunnelNote ||
      (old.activeServer &&
       (old.activeServer->profile().id() != inputs_.activeServer->profile().id() ||
        old.activeServer->latencyLabel() != inputs_.activeServer->latencyLabel()));
  if (heroChanged) syncHero();
  syncStats();
  // Against the switch itself: a refused flip comes back as the old value.
  if (killSwitch_->toggle()->isChecked() != inputs_.killSwitch) {
    killSwitch_->setValue(inputs_.killSwitch);
  }
  if (!sameLocations(old, inputs_)) syncLocations();
}

void DashboardPageView::setElapsedSeconds(int seconds) {
  if (seconds == inputs_.elapsedSeconds) return;
  inputs_.elapsedSeconds = seconds;
  static_cast<StatCards*>(stats_)->setItem(StatCard::time,
                                           statItem(StatCard::time, statInputs(inputs_)));
}

void DashboardPageView::revealSelectedLocation() {
  ++revealRequests_;
  if (locations_) locations_->revealSelectedServer();
}

}  // namespace ui
