// The card's shadow, surface and border.
#include "app/ui/foundation/panel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The alpha of the card fill, so the page behind shows through faintly.
constexpr qreal kPanelSurfaceOpacity = 0.96;

// One shadow spec is used for layout margins, cardRect and painting, so the three agree.
Shadow panelShadow(const QWidget* w) { return Shadow{colorsOf(w).panelShadow, 10, {0, 4}}; }

}  // namespace

QMargins panelShadowMargins() { return shadowMargins(panelShadow(nullptr)); }

Panel::Panel(QWidget* child, QMargins insets, int radius, QWidget* parent)
    : QWidget(parent), child_(child), radius_(radius) {
  const QMargins shadow = shadowMargins(panelShadow(this));
  auto* layout = new QVBoxLayout(this);
  // The child is inset by the caller's insets plus the shadow room, so it sits on the card and not
  // over the shadow.
  layout->setContentsMargins(insets + shadow);
  layout->addWidget(child_);
}

void Panel::setInsets(QMargins insets) {
  // The shadow room is added again here, so callers pass only the inner insets, as in the
  // constructor.
  layout()->setContentsMargins(insets + shadowMargins(panelShadow(this)));
}

QRect Panel::cardRect() const { return rect().marginsRemoved(shadowMargins(panelShadow(this))); }

void Panel::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px border on pixel centres, so it is drawn as a single crisp
  // line.
  const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintShadow(p, card, radius_, panelShadow(this));
  QColor fill = t.surface;
  fill.setAlphaF(kPanelSurfaceOpacity);
  p.setBrush(fill);
  p.setPen(QPen(t.border, 1));
  p.drawRoundedRect(card, radius_, radius_);
}

}  // namespace ui
