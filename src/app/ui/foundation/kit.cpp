// The kit's helpers.
#include "app/ui/foundation/kit.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QTextLayout>

#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent, LabelLook look) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(look.bold ? textFont(role, QFont::Bold) : textFont(role));
  if (look.wrap) label->setWordWrap(true);
  if (look.muted) label->setProperty("muted", true);
  return label;
}

QColor textColorOf(const QWidget* w, const QColor& own) {
  return own.isValid() ? own : colorsOf(w).text;
}

QMargins shadowMargins(const Shadow& shadow) {
  const int b = qCeil(shadow.blur);
  return QMargins(qMax(0, b - qFloor(shadow.offset.x())), qMax(0, b - qFloor(shadow.offset.y())),
                  b + qCeil(qMax<qreal>(0, shadow.offset.x())),
                  b + qCeil(qMax<qreal>(0, shadow.offset.y())));
}

void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow) {
  if (shadow.color.alpha() == 0 || shadow.blur <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Rings from the outer edge inwards; their overlap builds a falling-off edge.
  const int steps = qMax(4, qRound(shadow.blur / 2));
  QColor c = shadow.color;
  const qreal alpha = shadow.color.alphaF() / steps * 2;
  for (int i = 0; i < steps; ++i) {
    const qreal spread = shadow.blur * (1.0 - qreal(i) / steps) - shadow.blur / 2;
    c.setAlphaF(qMin<qreal>(1, alpha * (qreal(i + 1) / steps)));
    painter.setBrush(c);
    const QRectF r = rect.translated(shadow.offset).adjusted(-spread, -spread, spread, spread);
    painter.drawRoundedRect(r, qMax<qreal>(0, radius + spread), qMax<qreal>(0, radius + spread));
  }
  painter.restore();
}

QPixmap shadowPixmap(QSizeF rect, qreal radius, const Shadow& shadow, qreal dpr) {
  const QMargins m = shadowMargins(shadow);
  const QSizeF size = rect + QSizeF(m.left() + m.right(), m.top() + m.bottom());
  const QString key = QStringLiteral("shadow:%1x%2:%3:%4:%5:%6,%7:%8")
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(radius)
                          .arg(shadow.color.rgba())
                          .arg(shadow.blur)
                          .arg(shadow.offset.x())
                          .arg(shadow.offset.y())
                          .arg(dpr);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = QPixmap((size * dpr).toSize());
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  paintShadow(p, QRectF(QPointF(m.left(), m.top()), rect), radius, shadow);
  p.end();
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

namespace {

class FinishWhenHidden : public QObject {
 public:
  FinishWhenHidden(QWidget* owner, QAbstractAnimation* animation)
      : QObject(owner), animation_(animation) {
    owner->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && animation_ &&
        animation_->state() != QAbstractAnimation::Stopped && animation_->loopCount() > 0) {
      const bool forward = animation_->direction() == QAbstractAnimation::Forward;
      animation_->setCurrentTime(forward ? animation_->totalDuration() : 0);
      animation_->stop();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QAbstractAnimation> animation_;
};

}  // namespace

void finishWhenHidden(QWidget* owner, QAbstractAnimation* animation) {
  new FinishWhenHidden(owner, animation);
}

bool isThemeChange(const QEvent* event) {
  // A new parent may bring another theme.
  return event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ParentChange;
}

void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius,
                    bool onFilled) {
  const ColorTable& t = colorsOf(widget);
  const qreal half = kFocusRingWidth / 2.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(onFilled ? t.focusRingOnFilled : t.focusRing, kFocusRingWidth));
  const qreal r = qMax<qreal>(0, radius - half);
  painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
  painter.restore();
}

}  // namespace ui
