// Messages wait their turn, each shown for its time, and follow the host's size and theme.
#include "app/ui/foundation/message_area.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/foundation/clamped_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// On a narrow host the width is the host's width less twice kMessageMargin instead.
constexpr int kMessageMaxWidth = 560;
constexpr int kMessageMargin = 16;

}  // namespace

MessageArea::MessageArea(QWidget* host, platform::Timers& timers)
    : QWidget(host), timers_(timers), label_(new ClampedLabel(QString(), 3, this)) {
  setObjectName(QStringLiteral("marlune-message-area"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->addWidget(label_);
  // Watching the host lets eventFilter re-place a showing message when the host is resized.
  host->installEventFilter(this);
  hide();
}

// Cancelling the pending timeout keeps its callback, which captures this, from running after
// destruction.
MessageArea::~MessageArea() { timer_.cancel(); }

MessageArea* MessageArea::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // Only direct children of each ancestor count, so an area hosted lower in another branch is
    // never found.
    if (auto* area = w->findChild<MessageArea*>(QString(), Qt::FindDirectChildrenOnly)) return area;
  }
  return nullptr;
}

void MessageArea::showMessage(const QString& text, std::chrono::milliseconds duration) {
  queue_.push_back({text, duration});
  // While a message is up, the new one only waits. dismiss brings it on when the current one goes.
  if (!showing_) showNext();
}

QString MessageArea::current() const { return showing_ ? label_->text() : QString(); }

void MessageArea::dismiss() {
  timer_.cancel();
  showing_ = false;
  hide();
  showNext();
}

void MessageArea::showNext() {
  if (queue_.empty()) return;
  // Copied before pop_front, since a reference to the front would dangle.
  const Pending next = queue_.front();
  queue_.pop_front();
  showing_ = true;
  label_->setText(next.text);
  syncInk();
  place();
  show();
  raise();
  // dismiss cancels this timer before showing the next message, so an early dismiss leaves no
  // stray timeout behind.
  timer_ = timers_.singleShot(next.duration, [this] { dismiss(); });
}

void MessageArea::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  // A 400 px host gives min(560, 368) = 368; a 1000 px host gives 560.
  const int width = qMin(kMessageMaxWidth, host->width() - 2 * kMessageMargin);
  // The 32 and 28 are the layout's left+right and top+bottom margins, so the box is the label's
  // height at its inner width plus that padding.
  const int height = label_->heightForWidth(width - 32) + 28;
  setGeometry((host->width() - width) / 2, host->height() - height - kMessageMargin, width, height);
}

bool MessageArea::eventFilter(QObject* watched, QEvent* event) {
  // Only while showing: a hidden area is placed again by showNext before it next appears.
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return QWidget::eventFilter(watched, event);
}

void MessageArea::syncInk() {
  // Inverse colours, as transient messages usually are.
  const ColorTable& t = colorsOf(this);
  label_->setColor(brightnessOf(this) == Brightness::dark ? t.text : t.surface);
}

void MessageArea::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (isThemeChange(event)) syncInk();
}

void MessageArea::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(t.snackBar);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace ui
