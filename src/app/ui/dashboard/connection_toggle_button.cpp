// The round button's animation, its cached frames and its painting.
#include "app/ui/dashboard/connection_toggle_button.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "app/ui/dashboard/dashboard_parts.h"
#include "app/ui/dashboard/dashboard_rules.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/modal_focus_trap.h"

namespace ui {

namespace {

using namespace dashboard;
using S = ConnectionStateType;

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

}  // namespace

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
  focusRing_->face = faceDiameter();
  syncAnimation();
}

int ConnectionToggleButton::faceDiameter() const {
  if (faceOverride_ > 0) return faceOverride_;
  return compact_ ? kCompactFace : kFullFace;
}

void ConnectionToggleButton::setFaceOverride(int diameter) {
  if (diameter == faceOverride_) return;
  faceOverride_ = diameter;
  focusRing_->face = faceDiameter();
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

}  // namespace ui
