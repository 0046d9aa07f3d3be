// The rail's buttons follow the current page; the art sits at the bottom.
#include "app/ui/home/sidebar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/marlune_brand_mark.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The character art across the rail's width, kept in proportion.
class CharacterArt : public QWidget {
 public:
  // Character art for the bottom of the rail. Its height is the rail width plus 8, so with
  // kSidebarWidth at 72 it is 80 pixels high, and the layout gives it the rail's width.
  explicit CharacterArt(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-sidebar-character"));
    setAccessibleName(QStringLiteral("Marlune character"));
    setFixedHeight(kSidebarWidth + 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Paints the character image into the whole widget rectangle on each paint, so the image
    // follows any resize.
    paintBrandImage(p, QRectF(rect()), BrandImage::character);
  }
};

}  // namespace

// A function-local static, built on the first call and shared after that. Its order is the order
// of the rail's buttons, and setCurrent relies on the index of each item matching buttons_.
const std::vector<AppNavItem>& appNavItems() {
  static const std::vector<AppNavItem> items = {
      {AppNav::dashboard, QStringLiteral("Dashboard"), QStringLiteral("shield")},
      {AppNav::speedtest, QStringLiteral("Speed test"), QStringLiteral("speed")},
      {AppNav::settings, QStringLiteral("Settings"), QStringLiteral("settings")},
      {AppNav::help, QStringLiteral("Help"), QStringLiteral("help_outline")},
  };
  return items;
}

Sidebar::Sidebar(AppNav current, std::function<void(AppNav)> onSelect, QWidget* parent)
    : QWidget(parent), current_(current), onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("marlune-sidebar"));
  setFixedWidth(kSidebarWidth);
  auto* column = new QVBoxLayout(this);
  // The right margin of 1 keeps children off the 1-pixel border line that paintEvent draws at the
  // right edge.
  column->setContentsMargins(0, 18, 1, 0);
  column->setSpacing(10);
  auto* mark = new MarluneBrandMark(40, 12);
  mark->setToolTip(QStringLiteral("MarluneVPN"));
  column->addWidget(mark, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  for (const AppNavItem& item : appNavItems()) {
    // Each button captures its own nav by value. The empty check matters because calling an empty
    // std::function throws.
    auto* button = new SidebarButton(item, item.nav == current_, [this, nav = item.nav] {
      if (onSelect_) onSelect_(nav);
    });
    buttons_.push_back(button);
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  // The stretch takes the spare height, which pushes the character art to the bottom of the rail.
  column->addStretch(1);
  column->addWidget(new CharacterArt(this));
}

void Sidebar::setCurrent(AppNav current) {
  current_ = current;
  // Pairs buttons with items by index. The constructor appended one button per appNavItems() entry
  // in the same order, so button i belongs to item i.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setSelected(appNavItems()[i].nav == current_);
  }
}

void Sidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colorsOf(this).sidebar);
  // A 1-pixel border column at x = width() - 1, which is x = 71 on the 72-wide rail.
  p.fillRect(QRect(width() - 1, 0, 1, height()), borderColor(this));
}

}  // namespace ui
