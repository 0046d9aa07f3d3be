// The icon glyph of the help screens.
#include "app/ui/help/glyph.h"

#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/theme.h"

namespace ui {

// The glyph is a fixed square of `size`. A default, invalid colour means the muted text colour is
// used when it paints.
Glyph::Glyph(const QString& name, int size, QColor color, QWidget* parent)
    : QWidget(parent), name_(name), color_(color) {
  setFixedSize(size, size);
}

void Glyph::setIcon(const QString& name) {
  name_ = name;
  update();
}

void Glyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The colour is chosen again at each paint, so a glyph without a colour follows this widget's
  // current muted text colour.
  paintIcon(p, QRectF(rect()), name_, color_.isValid() ? color_ : mutedText(this));
}

}  // namespace ui
