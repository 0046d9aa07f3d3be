// The strip's layout, texts and painting, with the "Auto" pill only it shows.
#include "app/ui/dashboard/active_server_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/dashboard/dashboard_parts.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/country_flag_badge.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

using namespace dashboard;

// The "Auto" pill: a bolt and the word in the primary colour.
class AutoLocationBadge : public QWidget {
 public:
  explicit AutoLocationBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-auto-location-badge"));
    setFont(boldFont(TextRole::labelSmall));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    // Left pad 8 + bolt 14 + gap 4 + the word + right pad 10, and the font height plus 4 above and
    // 4 below.
    return {8 + 14 + 4 + fm.horizontalAdvance(QStringLiteral("Auto")) + 10, fm.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor primary = colorsOf(this).primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The primary colour is a tinted fill at 22% alpha in dark mode and 12% in light.
    p.setBrush(withAlpha(primary, isDark(this) ? 0.22 : 0.12));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    paintIcon(p, QRectF(8, (height() - 14) / 2.0, 14, 14), QStringLiteral("bolt"), primary);
    p.setPen(primary);
    // The text starts at x = 26, which is 8 + 14 + 4, matching the widths summed in sizeHint.
    p.drawText(QRect(26, 0, width() - 26, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Auto"));
  }
};

ActiveServerStrip::ActiveServerStrip(std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("marlune-active-server"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 16, 10);
  row->setSpacing(12);
  box_ = new QWidget(this);
  box_->setFixedSize(44, 44);
  auto* boxLayout = new QVBoxLayout(box_);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  // The flag starts empty and is filled by set.
  flag_ = new CountryFlagBadge(QString(), QString(), 22, 5, box_);
  boxLayout->addWidget(flag_, 0, Qt::AlignCenter);
  row->addWidget(box_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  city_ = new ElidedLabel(QString(), this);
  city_->setObjectName(QStringLiteral("marlune-active-server-name"));
  city_->setFont(boldFont(TextRole::titleSmall));
  top->addWidget(city_, 0);
  auto_ = new AutoLocationBadge(this);
  top->addWidget(auto_, 0, Qt::AlignVCenter);
  top->addStretch(1);
  texts->addLayout(top);
  detail_ = new ElidedLabel(QString(), this);
  detail_->setObjectName(QStringLiteral("marlune-active-server-detail"));
  detail_->setFont(textFont(TextRole::bodySmall));
  detail_->setMuted(true);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  selected_ = plainLabel(QStringLiteral("Selected"), TextRole::labelSmall, this);
  selected_->setProperty("muted", true);
  row->addWidget(selected_);
  // The children let mouse events through, so hover and clicks reach the button itself. This
  // covers only the children that exist at this point.
  for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The tap callback is moved into the lambda, and an empty one makes a click do nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void ActiveServerStrip::set(const std::optional<VpnServer>& server, bool isAuto,
                            const std::optional<QString>& error) {
  hasServer_ = server.has_value();
  if (server) {
    flag_->set(server->profile().country(), server->profile().flagEmoji());
    city_->setText(server->profile().city());
    detail_->setText(server->profile().country() + QStringLiteral(" · ") + server->latencyLabel());
  } else {
    city_->setText(QStringLiteral("No server catalog"));
    // With no server, the detail line shows the given error, or the waiting text when there is
    // none.
    detail_->setText(error.value_or(QStringLiteral("Waiting for backend locations")));
  }
  flag_->setVisible(hasServer_);
  // The Auto pill needs a server as well, so an empty catalog never shows it.
  auto_->setVisible(isAuto && hasServer_);
  // Read as one button: what it shows, and that pressing it shows the location in the list.
  setAccessibleName(QStringLiteral("Selected location: ") + city_->text() +
                    (isAuto && hasServer_ ? QStringLiteral(" (Auto)") : QString()));
  setAccessibleDescription(detail_->text());
  update();
}

QSize ActiveServerStrip::sizeHint() const { return layout()->sizeHint(); }

void ActiveServerStrip::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px border on whole pixels, so it draws crisp.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // darker() with a factor under 100 lightens, so hovering lifts the surface in dark mode (80) and
  // dims it slightly in light mode (103).
  p.setBrush(underMouse() ? t.mutedSurface.darker(isDark(this) ? 80 : 103) : t.mutedSurface);
  p.setPen(QPen(t.border, 1));
  p.drawRoundedRect(r, 18, 18);
  if (hasKeyboardFocus(this)) paintFocusRing(p, this, QRectF(rect()), 18);
  // The square behind the flag is painted from box_'s geometry. With no server, a 22 px icon fills
  // it, from 44 − 2·11.
  const QRectF box = QRectF(box_->geometry());
  p.setPen(Qt::NoPen);
  p.setBrush(t.surface);
  p.drawRoundedRect(box, 12, 12);
  if (!hasServer_) {
    paintIcon(p, box.adjusted(11, 11, -11, -11), QStringLiteral("travel_explore"), t.mutedText);
  }
}

}  // namespace ui
