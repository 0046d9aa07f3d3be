// The protocol button's content, laid out inside the button and drawn in theme colours.
#include "app/ui/settings/protocol_preference_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <functional>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/access_tier_badge.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// An icon drawn in a colour looked up at paint time, so it follows the theme.
class PaintedIcon : public QWidget {
 public:
  // Takes the colour as a function that is called on every paint, so the icon picks up whichever
  // theme is current at that moment.
  PaintedIcon(const QString& name, int size, std::function<QColor(const QWidget*)> color,
              QWidget* parent)
      : QWidget(parent), name_(name), color_(std::move(color)) {
    setFixedSize(size, size);
    // Mouse events fall through to the widget underneath, so pressing the arrow presses the
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(rect()), name_, color_(this));
  }

 private:
  QString name_;
  std::function<QColor(const QWidget*)> color_;
};

}  // namespace

// The stylesheet zeroes the button's own padding, so the layout margins set the inset: 16 on the
// left, 12 on the right, 8 above and below.
ProtocolPreferenceButton::ProtocolPreferenceButton(const QString& label,
                                                   const std::optional<QString>& badge,
                                                   QWidget* parent)
    : QPushButton(parent), label_(label), badge_(badge) {
  setButtonVariant(this, ButtonVariant::outlined);
  setStyleSheet(QStringLiteral("QPushButton { border-radius: 14px; padding: 0px; }"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 8);
  row->setSpacing(8);
  auto* text = new ElidedLabel(label, this);
  QFont f = textFont(TextRole::labelLarge);
  f.setWeight(QFont::DemiBold);
  text->setFont(f);
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Stretch 1 gives the label every spare pixel and pushes the pill and arrow to the right; when
  // space runs short, the label is elided instead.
  row->addWidget(text, 1);
  if (badge) {
    auto* pill = new AccessTierBadge(*badge, this);
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(pill);
  }
  row->addWidget(new PaintedIcon(
      QStringLiteral("expand_more"), 20, [](const QWidget* w) { return colorsOf(w).text; }, this));
  // Fixed vertically, so the button keeps the height that sizeHint gives.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ProtocolPreferenceButton::sizeHint() const {
  // Long labels are cut rather than widening the row without end.
  const QSize content = layout()->sizeHint();
  // Width is capped at 280 and height raised to at least 40: content of 340 by 36 gives 280 by 40.
  return {qMin(content.width(), 280), qMax(content.height(), 40)};
}

}  // namespace ui
