// The pill's size follows its label; painting draws the rounded fill and the text.
#include "app/ui/foundation/status_badge.h"

#include <QPainter>

#include "app/ui/foundation/theme.h"

namespace ui {

StatusBadge::StatusBadge(const QString& label, QColor background, QColor foreground,
                         QWidget* parent)
    : QWidget(parent), label_(label), background_(background), foreground_(foreground) {
  // Sized by this small label font; the fixed policy keeps layouts from stretching the pill.
  setFont(textFont(TextRole::labelSmall));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::set(const QString& label, QColor background, QColor foreground) {
  label_ = label;
  background_ = background;
  foreground_ = foreground;
  // The label's width may change, so layouts must ask for the size hint again.
  updateGeometry();
  update();
}

QSize StatusBadge::sizeHint() const {
  const QFontMetrics fm(font());
  // 10 px on each side and 5 above and below: a 40 px label 16 px high gives 60 × 26.
  return {fm.horizontalAdvance(label_) + 20, fm.height() + 10};
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_);
  // Half the height as radius makes fully round ends.
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.setPen(foreground_);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

}  // namespace ui
