// Opening, placing and closing the overlay, and its scrim and frame.
#include "app/ui/foundation/modal_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_focus_trap.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/television_modal_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

constexpr int kOverlayRadius = 24;
constexpr int kSheetRadius = 28;

}  // namespace

ModalOverlay* ModalOverlay::open(QWidget* host, QWidget* content, Options options) {
  followInputKind();
  const FocusReturn returnFocus = FocusReturn::ofFocused();
  auto* overlay = new ModalOverlay(host, content, options);
  overlay->returnFocus_ = returnFocus;
  overlay->show();
  overlay->raise();
  // Messages stay above the scrim, readable while the overlay is open.
  if (MessageArea* area = MessageArea::of(host)) area->raise();
  // The trap gave focus to the content's first control; with none, keys go to the overlay
  // (Escape closes it).
  const QWidget* focused = QApplication::focusWidget();
  if (!focused || !overlay->isAncestorOf(focused)) overlay->setFocus(Qt::OtherFocusReason);
  return overlay;
}

ModalOverlay::ModalOverlay(QWidget* host, QWidget* content, Options options)
    : QWidget(host), content_(content), frame_(new QWidget(this)), options_(options) {
  setObjectName(QStringLiteral("marlune-modal-overlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(frame_);
  layout->setContentsMargins(24, 24, 24, 24);
  trap_ = new ModalFocusTrap(new TelevisionModalFocus(options.television, content_));
  layout->addWidget(trap_);
  setGeometry(host->rect());
  host->installEventFilter(this);
  frame_->installEventFilter(this);
  place();
}

ModalOverlay* ModalOverlay::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* overlay = qobject_cast<ModalOverlay*>(const_cast<QWidget*>(w))) return overlay;
  }
  return nullptr;
}

QCoro::Task<QVariant> ModalOverlay::result() const {
  // The completer outlives the overlay, so awaiting after close is safe.
  const platform::Completer<QVariant> done = done_;
  co_return co_await done;
}

void ModalOverlay::close(const QVariant& value) {
  if (closing_) return;
  closing_ = true;
  hide();
  // The page behind may have built its controls again meanwhile.
  returnFocus_.restore(window(), this);
  emit closed(value);
  done_.complete(value);
  deleteLater();
}

QRect ModalOverlay::contentRect() const { return frame_->geometry(); }

QRect bottomSheetRect(const QSize& host, const QSize& contentHint) {
  const int width = qMin(kBottomSheetMaxWidth, host.width());
  const int maxHeight = static_cast<int>(host.height() * kBottomSheetMaxHeightShare);
  const int height = qMin(maxHeight, contentHint.height());
  return QRect((host.width() - width) / 2, host.height() - height, width, height);
}

void ModalOverlay::place() {
  const QSize hint = frame_->sizeHint();
  if (options_.placement == Placement::bottomSheet) {
    const int w = qMin(kBottomSheetMaxWidth, width());
    const int h = frame_->hasHeightForWidth() ? frame_->heightForWidth(w) : hint.height();
    frame_->setGeometry(bottomSheetRect(size(), QSize(w, h)));
  } else {
    const int w = qMin(hint.width(), width() - 48);
    const int h = qMin(frame_->hasHeightForWidth() ? frame_->heightForWidth(w) : hint.height(),
                       height() - 48);
    frame_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }
  update();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
  }
  // Content that grows or shrinks (a message appearing in a form) gets a frame to match.
  if (watched == frame_ && event->type() == QEvent::LayoutRequest) place();
  return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), t.overlayScrim);
  const QRectF frame = frame_->geometry();
  const bool sheet = options_.placement == Placement::bottomSheet;
  const qreal radius = sheet ? kSheetRadius : kOverlayRadius;
  paintShadow(p, frame, radius, Shadow{t.overlayShadow, 24, {0, 10}});
  p.setPen(Qt::NoPen);
  p.setBrush(t.surface);
  // A sheet's lower corners sit on the window's edge, so only its top is rounded.
  p.drawRoundedRect(sheet ? frame.adjusted(0, 0, 0, radius) : frame, radius, radius);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  if (!frame_->geometry().contains(event->position().toPoint()) && options_.dismissible) {
    close();
    return;
  }
  event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && options_.dismissible) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
