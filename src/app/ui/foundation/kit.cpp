// The kit's helpers.
#include "app/ui/foundation/kit.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QImage>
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

void paintShadowRings(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow) {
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

namespace {

// A distance in device pixels, in 64ths.
int in64ths(qreal v) { return qRound(v * 64); }

}  // namespace

void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow) {
  if (shadow.color.alpha() == 0 || shadow.blur <= 0) return;
  const QTransform world = painter.worldTransform();
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  // The rings filled a card's whole area once each, more than the rest of a window's first paint.
  // Along a straight edge every ring is straight, so the shadow is drawn from a picture of a
  // small card with the same corners, cut in nine: its corners as they are, a column and a row
  // of its edges stretched along the card's, and a pixel of its inside over the rest. The
  // picture is made at the card's offset from the device pixel grid, so the pixels are those the
  // rings give.
  if (world.type() > QTransform::TxTranslate) {
    paintShadowRings(painter, rect, radius, shadow);
    return;
  }
  const QRectF s =
      QRectF(world.map(rect.translated(shadow.offset).topLeft()) * dpr, rect.size() * dpr);
  const qreal reach = (shadow.blur / 2 + 1) * dpr;  // the outer ring and its smoothed edge
  // Past this from a side every ring runs straight: the rounded corners end at the radius, and
  // an inner ring without a rounding starts up to half the blur in.
  const qreal corner = (qMax<qreal>(radius, shadow.blur / 2) + 1) * dpr;
  const int left = qFloor(s.left() - reach), right = qCeil(s.right() + reach);
  const int top = qFloor(s.top() - reach), bottom = qCeil(s.bottom() + reach);
  const int leftEnd = qCeil(s.left() + corner), rightStart = qFloor(s.right() - corner);
  const int topEnd = qCeil(s.top() + corner), bottomStart = qFloor(s.bottom() - corner);
  if (leftEnd >= rightStart || topEnd >= bottomStart) {
    paintShadowRings(painter, rect, radius, shadow);
    return;
  }
  // The picture: the corner columns and rows with one straight column and row between them.
  const int w = (leftEnd - left) + 1 + (right - rightStart);
  const int h = (topEnd - top) + 1 + (bottom - bottomStart);
  const QString key = QStringLiteral("shadow-nine:%1:%2:%3:%4:%5:%6:%7,%8,%9,%10")
                          .arg(radius)
                          .arg(shadow.color.rgba())
                          .arg(shadow.blur)
                          .arg(dpr)
                          .arg(w)
                          .arg(h)
                          // Where the card lies in the picture, not its phase on the grid
                          // alone: at some ratios the floor under the reach and the ceiling
                          // past the corner step on together, and the same size and phase
                          // come a pixel apart.
                          .arg(in64ths(s.left() - left))
                          .arg(in64ths(s.top() - top))
                          .arg(in64ths(right - s.right()))
                          .arg(in64ths(bottom - s.bottom()));
  QPixmap picture;
  if (!QPixmapCache::find(key, &picture)) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(dpr, dpr);
    const QRectF small(QPointF(s.left() - left, s.top() - top),
                       QPointF(s.right() - rightStart + (leftEnd - left) + 1,
                               s.bottom() - bottomStart + (topEnd - top) + 1));
    const QRectF card(small.topLeft() / dpr, small.size() / dpr);
    paintShadowRings(p, card, radius, Shadow{shadow.color, shadow.blur, {0, 0}});
    p.end();
    picture = QPixmap::fromImage(image);
    QPixmapCache::insert(key, picture);
  }
  // Column and row spans: on the device, and in the picture.
  const int xs[] = {left, leftEnd, rightStart, right};
  const int ys[] = {top, topEnd, bottomStart, bottom};
  const int pxs[] = {0, leftEnd - left, leftEnd - left + 1, w};
  const int pys[] = {0, topEnd - top, topEnd - top + 1, h};
  painter.save();
  painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect target(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
      const QRect source(QPoint(pxs[col], pys[row]), QPoint(pxs[col + 1] - 1, pys[row + 1] - 1));
      painter.drawPixmap(target, picture, source);
    }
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
