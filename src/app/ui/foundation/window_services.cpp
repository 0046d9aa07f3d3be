// Message area, modal overlay, bottom sheet and page stack.
#include "app/ui/foundation/window_services.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// Messages are at most 560 px wide and keep 16 px from the host's sides and bottom; overlays round
// their card by 24 px and a sheet's top by 28 px.
constexpr int kMessageMaxWidth = 560;
constexpr int kMessageMargin = 16;
constexpr int kOverlayRadius = 24;
constexpr int kSheetRadius = 28;

}  // namespace

// --- MessageArea ---

MessageArea::MessageArea(QWidget* host, platform::Timers& timers)
    : QWidget(host), timers_(timers), label_(new ClampedLabel(QString(), 3, this)) {
  setObjectName(QStringLiteral("marlune-message-area"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->addWidget(label_);
  // The host is watched so a showing message follows its resizes.
  host->installEventFilter(this);
  hide();
}

// Cancelling the timer keeps its dismiss callback, which captures this, from running after the
// area is gone.
MessageArea::~MessageArea() { timer_.cancel(); }

MessageArea* MessageArea::of(const QWidget* widget) {
  // Walks up from the widget and checks each level's direct children, so the area nearest the
  // widget is found first.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* area = w->findChild<MessageArea*>(QString(), Qt::FindDirectChildrenOnly)) return area;
  }
  return nullptr;
}

void MessageArea::showMessage(const QString& text, std::chrono::milliseconds duration) {
  // Messages queue; a new one waits until the one on screen is dismissed.
  queue_.push_back({text, duration});
  if (!showing_) showNext();
}

QString MessageArea::current() const { return showing_ ? label_->text() : QString(); }

// Runs when the timer fires or on a direct call. It hides the area and moves on to the next queued
// message, or stays hidden when the queue is empty.
void MessageArea::dismiss() {
  timer_.cancel();
  showing_ = false;
  hide();
  showNext();
}

void MessageArea::showNext() {
  if (queue_.empty()) return;
  const Pending next = queue_.front();
  queue_.pop_front();
  showing_ = true;
  // Text and ink are set before place, because the height comes from the label's wrapped text.
  // raise keeps the message above siblings added since.
  label_->setText(next.text);
  syncInk();
  place();
  show();
  raise();
  timer_ = timers_.singleShot(next.duration, [this] { dismiss(); });
}

void MessageArea::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  // Example: a 400 px host gives a width of min(560, 368) = 368. The label wraps at 336 (the 16 px
  // side margins taken off), the height is that plus 28 for the top and bottom margins, and the
  // area is centred 16 px above the host's bottom.
  const int width = qMin(kMessageMaxWidth, host->width() - 2 * kMessageMargin);
  const int height = label_->heightForWidth(width - 32) + 28;
  setGeometry((host->width() - width) / 2, host->height() - height - kMessageMargin, width, height);
}

bool MessageArea::eventFilter(QObject* watched, QEvent* event) {
  // Only a showing message is placed; a hidden one is placed again when showNext shows it.
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return QWidget::eventFilter(watched, event);
}

void MessageArea::syncInk() {
  // Inverse colours, as transient messages usually are.
  const ColorTable& t = colorsOf(this);
  // The ink is the text colour in the dark and the surface colour in the light, set against the
  // snack bar fill.
  label_->setColor(brightnessOf(this) == Brightness::dark ? t.text : t.surface);
}

void MessageArea::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A theme change recolours the label, which holds its colour outright.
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

// --- ModalOverlay ---

// --- ModalFocusTrap ---

namespace {

const char* const kInitialFocusProperty = "marluneInitialFocus";

// The open traps, the newest last: only the topmost of a window holds its focus.
QList<ModalFocusTrap*>& openTraps() {
  // One list for the whole app, shared across windows; isTopmost filters it by window.
  static QList<ModalFocusTrap*> traps;
  return traps;
}

bool takesTab(const QWidget* w) {
  // A control with a focus proxy is skipped, because the proxy's target is met in the chain
  // itself.
  return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
         !w->focusProxy();
}

bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

// The content's controls in Tab order.
QList<QWidget*> tabOrderIn(QWidget* scope) {
  QList<QWidget*> order;
  // Walks the focus chain from the scope's successor back round to the scope, keeping only its
  // descendants that take Tab, each once.
  for (QWidget* w = scope->nextInFocusChain(); w != scope; w = w->nextInFocusChain()) {
    if (scope->isAncestorOf(w) && takesTab(w) && !order.contains(w)) order << w;
    if (order.size() > 10000) break;
  }
  return order;
}

}  // namespace

ModalFocusTrap::ModalFocusTrap(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
  // The trap takes the child's size policy and adds no margin, so it lays out as the child would.
  // Every focus change in the app passes through followFocus.
  setSizePolicy(child->sizePolicy());
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget*, QWidget* now) { followFocus(now); });
}

ModalFocusTrap::~ModalFocusTrap() {
  // The children go after this destructor, moving focus as they go.
  disconnect(focusWatch_);
  // Taking this trap out of the list makes the next open trap of the window the topmost.
  openTraps().removeAll(this);
}

void ModalFocusTrap::markInitialFocus(QWidget* widget) {
  // A marked control wins over text fields in focusFirst.
  widget->setProperty(kInitialFocusProperty, true);
}

// Order of choice: the marked control, else the first text field, else the first control. It
// returns false when nothing inside takes Tab, so callers can fall back.
bool ModalFocusTrap::focusFirst() {
  const QList<QWidget*> order = tabOrderIn(this);
  QWidget* first = nullptr;
  for (QWidget* w : order) {
    if (w->property(kInitialFocusProperty).toBool()) {
      first = w;
      break;
    }
  }
  if (!first) {
    const auto field = std::find_if(order.begin(), order.end(), isField);
    first = field != order.end() ? *field : order.value(0);
  }
  if (!first) return false;
  first->setFocus(Qt::OtherFocusReason);
  return true;
}

bool ModalFocusTrap::isTopmost() const {
  // Scans newest first and stops at the first trap of the same window. A trap that is not in the
  // list, because it is hidden, is never topmost.
  for (auto it = openTraps().crbegin(); it != openTraps().crend(); ++it) {
    if ((*it)->window() == window()) return *it == this;
  }
  return false;
}

void ModalFocusTrap::followFocus(QWidget* now) {
  // Focus that moved to nothing, moved while the trap is hidden, or moved in another window is
  // left alone.
  if (!now || !isVisible() || now->window() != window()) return;
  if (isAncestorOf(now)) {
    // Remembered so focus can be put back on the same control later.
    lastInside_ = now;
    return;
  }
  // Only the topmost trap pulls focus back, so stacked overlays in one window do not fight over
  // it.
  if (!isTopmost()) return;
  // Focus fell behind the overlay (its widget went away, or a program moved it): back inside.
  if (lastInside_ && takesTab(lastInside_) && isAncestorOf(lastInside_)) {
    lastInside_->setFocus(Qt::OtherFocusReason);
  } else if (!focusFirst()) {
    setFocus(Qt::OtherFocusReason);
  }
}

bool ModalFocusTrap::focusNextPrevChild(bool next) {
  const QList<QWidget*> order = tabOrderIn(this);
  if (order.isEmpty()) {
    // Nothing inside takes focus now (a busy form): the trap holds it, not the page behind.
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  const int n = static_cast<int>(order.size());
  const int at = order.indexOf(QApplication::focusWidget());
  // Tab wraps within the trap. With 4 controls, Tab from index 3 goes to (3+1)%4 = 0, and Backtab
  // from 0 goes to (0+3)%4 = 3. Focus outside the list goes to the first control, or to the last
  // when going back.
  const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ModalFocusTrap::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Moving the trap to the end on every show makes a re-shown trap the newest. Focus already
  // inside is kept.
  openTraps().removeAll(this);
  openTraps().append(this);
  const QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused)) return;
  focusFirst();
}

void ModalFocusTrap::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden trap leaves the list, so it neither counts as topmost nor pulls focus.
  openTraps().removeAll(this);
}

// --- ModalOverlay ---

ModalOverlay* ModalOverlay::open(QWidget* host, QWidget* content, Options options) {
  followInputKind();
  // Focus is captured before the overlay exists, since showing it moves focus inside. The name is
  // kept too, for a page that rebuilds its controls.
  const QPointer<QWidget> returnFocus = QApplication::focusWidget();
  auto* overlay = new ModalOverlay(host, content, options);
  overlay->returnFocus_ = returnFocus;
  if (returnFocus) overlay->returnFocusName_ = returnFocus->objectName();
  // Showing it runs the trap's showEvent, which focuses the content's first control.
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
  // No system background: paintEvent draws the scrim itself over the whole host.
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(frame_);
  layout->setContentsMargins(24, 24, 24, 24);
  // The content is wrapped first for television focus, then in the trap, inside a frame with 24 px
  // margins.
  trap_ = new ModalFocusTrap(new TelevisionModalFocus(options.television, content_));
  layout->addWidget(trap_);
  // The overlay covers the host. The host is filtered for resizes, and the frame for layout
  // requests.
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
  // closing_ turns a second close (say Escape and a click together) into a no-op, so closed is
  // emitted and the completer completed once.
  if (closing_) return;
  closing_ = true;
  // Hiding first takes the trap out of the open list and makes followFocus ignore it, so returning
  // focus behind the overlay is not pulled back inside.
  hide();
  QWidget* back = returnFocus_;
  // The page behind may have built its controls again meanwhile: the one of the same name.
  if (!back && !returnFocusName_.isEmpty()) {
    for (QWidget* w : window()->findChildren<QWidget*>(returnFocusName_)) {
      // The first control by that name is used that is outside the overlay, takes Tab and is
      // visible.
      if (!isAncestorOf(w) && takesTab(w) && w->isVisible()) {
        back = w;
        break;
      }
    }
  }
  if (back) back->setFocus(Qt::OtherFocusReason);
  // Listeners and awaiters hear the result before deleteLater, which defers deletion until control
  // returns to the event loop.
  emit closed(value);
  done_.complete(value);
  deleteLater();
}

QRect ModalOverlay::contentRect() const { return frame_->geometry(); }

QRect bottomSheetRect(const QSize& host, const QSize& contentHint) {
  // The sheet is as wide as the host up to the cap and as tall as its content up to a share of the
  // host. It is centred across the host and flush with its bottom.
  const int width = qMin(kBottomSheetMaxWidth, host.width());
  const int maxHeight = static_cast<int>(host.height() * kBottomSheetMaxHeightShare);
  const int height = qMin(maxHeight, contentHint.height());
  return QRect((host.width() - width) / 2, host.height() - height, width, height);
}

void ModalOverlay::place() {
  const QSize hint = frame_->sizeHint();
  if (options_.placement == Placement::bottomSheet) {
    const int w = qMin(kBottomSheetMaxWidth, width());
    // Content whose height depends on its width is measured at the sheet's width; otherwise its
    // hint height is used.
    const int h = frame_->hasHeightForWidth() ? frame_->heightForWidth(w) : hint.height();
    frame_->setGeometry(bottomSheetRect(size(), QSize(w, h)));
  } else {
    // A dialog keeps at least 24 px from each edge and is centred. Host 400 by 300 with a hint of
    // 500 by 200: w = 352, h = min(200, 252) = 200, at (24, 50).
    const int w = qMin(hint.width(), width() - 48);
    const int h = qMin(frame_->hasHeightForWidth() ? frame_->heightForWidth(w) : hint.height(),
                       height() - 48);
    frame_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }
  // Repaints the scrim, shadow and card for the new frame.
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
  // Scrim, shadow and card are painted on the overlay; the frame, a child, draws the content on
  // top of them.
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
  // A press outside the frame closes only a dismissible overlay. Any other press is accepted, so
  // it does not reach the page behind.
  if (!frame_->geometry().contains(event->position().toPoint()) && options_.dismissible) {
    close();
    return;
  }
  event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  // Escape closes only when dismissible; other keys go the usual way.
  if (event->key() == Qt::Key_Escape && options_.dismissible) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- PageStack ---

PageStack::PageStack(QWidget* base, QWidget* parent) : QStackedWidget(parent) { addWidget(base); }

void PageStack::push(QWidget* page) {
  // The new page goes on top and is shown; depth counts the pages above the base.
  addWidget(page);
  setCurrentWidget(page);
  emit depthChanged(depth());
}

void PageStack::pop() {
  // The base page is never popped; with it alone, nothing happens.
  if (count() <= 1) return;
  QWidget* top = widget(count() - 1);
  removeWidget(top);
  top->hide();
  // The page is hidden at once, but deleted only after control returns to the event loop, so a pop
  // called from the page's own handler returns first.
  top->deleteLater();
  // The page below becomes current again.
  setCurrentIndex(count() - 1);
  emit depthChanged(depth());
}

void PageStack::replaceTop(QWidget* page) {
  // With only the base, the new page is pushed and the base stays.
  if (count() <= 1) {
    push(page);
    return;
  }
  QWidget* top = widget(count() - 1);
  addWidget(page);
  // The new page is shown before the old top is removed, so the page beneath never shows in
  // between. The depth does not change, yet it is still signalled.
  setCurrentWidget(page);
  removeWidget(top);
  top->hide();
  top->deleteLater();
  emit depthChanged(depth());
}

PageStack* PageStack::of(const QWidget* widget) {
  // The nearest stack among the widget and its ancestors, or null.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* stack = qobject_cast<PageStack*>(const_cast<QWidget*>(w))) return stack;
  }
  return nullptr;
}

}  // namespace ui
