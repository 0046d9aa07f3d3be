// The busy button: its icon blanked and a ring placed where it was, disabled while busy.
#include "app/ui/settings/busy_button.h"

#include <QEvent>
#include <QPixmap>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

constexpr int kButtonIcon = 18;
constexpr int kBusyRing = 16;

}  // namespace

BusyButton::BusyButton(ButtonVariant variant, const QString& icon, const QString& text,
                       QWidget* parent)
    : QPushButton(text, parent),
      variant_(variant),
      iconName_(icon),
      idleText_(text),
      spinner_(new Spinner(kBusyRing, 2, this)) {
  setButtonVariant(this, variant);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(kButtonIcon, kButtonIcon));
  spinner_->hide();
  refreshIcon();
}

void BusyButton::setBusy(bool busy, const QString& busyText) {
  busy_ = busy;
  setEnabled(!busy);
  setText(busy ? busyText : idleText_);
  refreshIcon();
  spinner_->setColor(ink());
  spinner_->setVisible(busy);
  placeSpinner();
}

QColor BusyButton::ink() const {
  const ColorTable& t = colorsOf(this);
  return variant_ == ButtonVariant::danger ? t.onError : t.primary;
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  placeSpinner();
}

void BusyButton::placeSpinner() {
  // The ring takes the icon's place at the start of the centred content.
  const int content = kButtonIcon + 4 + fontMetrics().horizontalAdvance(text());
  spinner_->move((width() - content) / 2 + (kButtonIcon - kBusyRing) / 2,
                 (height() - kBusyRing) / 2);
}

void BusyButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    refreshIcon();
    spinner_->setColor(ink());
  }
  QPushButton::changeEvent(event);
}

void BusyButton::refreshIcon() {
  if (busy_) {
    // A blank of the icon's size keeps the text where it was; the ring is drawn over it.
    QPixmap blank(kButtonIcon, kButtonIcon);
    blank.fill(Qt::transparent);
    setIcon(QIcon(blank));
  } else if (iconName_.isEmpty()) {
    setIcon(QIcon());
  } else {
    setIcon(ui::icon(iconName_, ink()));
  }
}

}  // namespace ui
