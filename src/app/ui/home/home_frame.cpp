/*
 * Paints the home screen's frame and fills its rail and content area. AppBackdrop draws a
 * theme-dependent base, a diagonal gradient and three radial glows. Sidebar stacks the brand mark,
 * one SidebarButton per entry of appNavItems() and the character art, and hands a tapped entry to
 * its onSelect callback. SidebarButton shows a ring only for keyboard focus.
 * DesktopContentViewport wraps each page in a margin widget inside a scroll area and swaps that
 * whole holder whenever a new page is set.
 */
#include "app/ui/home/home_frame.h"

#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/choice_button.h"
#include "app/ui/foundation/marlune_brand_mark.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

QColor rgba(QRgb rgb, qreal alpha) {
  QColor c(rgb);
  c.setAlphaF(alpha);
  return c;
}

struct BackdropColors {
  QColor base;
  QColor stops[3];
  QColor glows[3];  // top-left, right side, bottom-right
};

BackdropColors backdropColors(bool dark) {
  const ColorTable& t = colors(dark ? Brightness::dark : Brightness::light);
  return {t.backdropBase,
          {t.backdropStops[0], t.backdropStops[1], t.backdropStops[2]},
          {t.backdropGlows[0], t.backdropGlows[1], t.backdropGlows[2]}};
}

// The gradient runs from `color` at the centre to the same colour fully transparent at radius
// diameter/2, and the ellipse has exactly that size, so the glow fades out at its rim and paints
// nothing outside it.
void paintGlow(QPainter& p, QPointF centre, qreal diameter, const QColor& color) {
  QRadialGradient g(centre, diameter / 2);
  g.setColorAt(0, color);
  QColor clear = color;
  clear.setAlphaF(0);
  g.setColorAt(1, clear);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// The character art across the rail's width, kept in proportion.
class CharacterArt : public QWidget {
 public:
  explicit CharacterArt(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-sidebar-character"));
    setAccessibleName(QStringLiteral("Marlune character"));
    // kSidebarWidth + 8 gives 80 pixels for the 72-wide rail; the image is fitted to the whole
    // rect.
    setFixedHeight(kSidebarWidth + 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBrandImage(p, QRectF(rect()), BrandImage::character);
  }
};

}  // namespace

// Built once on first call. The order here is the rail's top-to-bottom order, and
// Sidebar::setCurrent maps button i to entry i of this list.
const std::vector<AppNavItem>& appNavItems() {
  static const std::vector<AppNavItem> items = {
      {AppNav::dashboard, QStringLiteral("Dashboard"), QStringLiteral("shield")},
      {AppNav::speedtest, QStringLiteral("Speed test"), QStringLiteral("speed")},
      {AppNav::settings, QStringLiteral("Settings"), QStringLiteral("settings")},
      {AppNav::help, QStringLiteral("Help"), QStringLiteral("help_outline")},
  };
  return items;
}

// --- AppBackdrop ---

AppBackdrop::AppBackdrop(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-app-backdrop"));
}

void AppBackdrop::paintEvent(QPaintEvent*) {
  const BackdropColors c = backdropColors(brightnessOf(this) == Brightness::dark);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  p.fillRect(r, c.base);
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, c.stops[0]);
  g.setColorAt(0.5, c.stops[1]);
  g.setColorAt(1, c.stops[2]);
  p.fillRect(r, g);
  // Glow sizes follow the longer side. For a 960 by 640 backdrop, big is 960, so the first glow is
  // 528 wide and centred at (115.2, 51.2), and the last is 480 wide near the bottom-right corner.
  const qreal big = qMax(r.width(), r.height());
  paintGlow(p, QPointF(r.width() * 0.12, r.height() * 0.08), big * 0.55, c.glows[0]);
  paintGlow(p, QPointF(r.width() * 0.98, r.height() * 0.42), big * 0.45, c.glows[1]);
  paintGlow(p, QPointF(r.width() * 0.9, r.height() * 0.98), big * 0.5, c.glows[2]);
}

// --- SidebarButton ---

SidebarButton::SidebarButton(AppNavItem item, bool selected, std::function<void()> onTap,
                             QWidget* parent)
    : ChoiceButton(parent), item_(std::move(item)) {
  setSelected(selected);
  setObjectName(QStringLiteral("marlune-nav-") + name(item_.nav));
  setToolTip(item_.label);
  setAccessibleName(item_.label);
  setCursor(Qt::PointingHandCursor);
  followInputKind();
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void SidebarButton::handleFocusChange(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  update();
}

void SidebarButton::focusInEvent(QFocusEvent* event) {
  ChoiceButton::focusInEvent(event);
  // Only focus that isKeyboardFocus accepts for this reason shows the ring; focus from a mouse
  // click leaves focused_ false.
  handleFocusChange(isKeyboardFocus(this, event->reason()));
}

void SidebarButton::focusOutEvent(QFocusEvent* event) {
  ChoiceButton::focusOutEvent(event);
  handleFocusChange(false);
}

void SidebarButton::paintEvent(QPaintEvent*) {
  const QColor kNavTeal = colorsOf(this).primary;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPen pen(Qt::NoPen);
  // Keyboard focus wins over selection and gets a 2.5-pixel ring in the primary colour. A selected
  // but unfocused button gets a 1-pixel ring at 28% alpha, and any other button gets no outline.
  if (focused_) {
    pen = QPen(kNavTeal, 2.5);
  } else if (selected()) {
    pen = QPen(rgba(kNavTeal.rgb(), 0.28), 1);
  }
  p.setPen(pen);
  p.setBrush(selected() ? rgba(kNavTeal.rgb(), 0.12) : QColor(Qt::transparent));
  p.drawRoundedRect(box, 14, 14);
  const QColor ink = selected() ? kNavTeal : mutedText(this);
  // The 24 by 24 icon is centred on the box, in the primary colour when selected and in muted text
  // otherwise.
  paintIcon(p, QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), item_.icon, ink);
}

// --- Sidebar ---

Sidebar::Sidebar(AppNav current, std::function<void(AppNav)> onSelect, QWidget* parent)
    : QWidget(parent), current_(current), onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("marlune-sidebar"));
  setFixedWidth(kSidebarWidth);
  auto* column = new QVBoxLayout(this);
  // The 1-pixel right margin keeps the children off the border line that paintEvent draws in the
  // rail's last column.
  column->setContentsMargins(0, 18, 1, 0);
  column->setSpacing(10);
  auto* mark = new MarluneBrandMark(40, 12);
  mark->setToolTip(QStringLiteral("MarluneVPN"));
  column->addWidget(mark, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  for (const AppNavItem& item : appNavItems()) {
    // Each button only reports its own nav through onSelect_. Selection moves only when setCurrent
    // is called.
    auto* button = new SidebarButton(item, item.nav == current_, [this, nav = item.nav] {
      if (onSelect_) onSelect_(nav);
    });
    buttons_.push_back(button);
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  column->addWidget(new CharacterArt(this));
}

void Sidebar::setCurrent(AppNav current) {
  current_ = current;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setSelected(appNavItems()[i].nav == current_);
  }
}

void Sidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colorsOf(this).sidebar);
  p.fillRect(QRect(width() - 1, 0, 1, height()), borderColor(this));
}

// --- DesktopContentViewport ---

DesktopContentViewport::DesktopContentViewport(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void DesktopContentViewport::setPage(QWidget* page, bool scrollable, const QString& contentKey) {
  // The old holder is hidden and taken out of the layout at once, so the old and new holders never
  // share the layout; deleteLater frees it and the old page inside it afterwards.
  if (holder_) {
    holder_->hide();
    layout()->removeWidget(holder_);
    holder_->deleteLater();
  }
  page_ = page;
  scroll_ = nullptr;
  auto* margins = new QWidget;
  margins->setObjectName(contentKey);
  auto* inner = new QVBoxLayout(margins);
  inner->setContentsMargins(24, 22, 24, 22);
  // A page that keeps to a narrower width stays at the start.
  const Qt::Alignment align =
      page->maximumWidth() < QWIDGETSIZE_MAX ? Qt::AlignLeft : Qt::Alignment();
  // For a scrolling page, the trailing stretch takes the spare height and keeps the page at the
  // top. Otherwise the page gets stretch 1 and fills the height.
  inner->addWidget(page, scrollable ? 0 : 1, align);
  if (scrollable) inner->addStretch(1);
  // A page laid out to the window's height is still held by a scroll area: it fills the height
  // and shows no bar while it fits, and scrolls instead of being crushed in a shorter window.
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area is no stop of its own: Tab goes from the sidebar to the page's first control.
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidget(margins);
  // scroll_ is set only when scrolling was asked for, so scrollable() reports the request even
  // though a scroll area holds every page.
  if (scrollable) scroll_ = area;
  holder_ = area;
  layout()->addWidget(holder_);
  // At once: a layout would show it only from the next turn of the event loop.
  if (isVisible()) holder_->show();
}

}  // namespace ui
