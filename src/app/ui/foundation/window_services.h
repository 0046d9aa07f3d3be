// Services every window offers its screens, written once: the message area (transient
// messages, one at a time, queued), the in-window modal overlay with its bottom-sheet form, and
// the page stack. Modal flows are awaited, never run in a nested event loop.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QStackedWidget>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <deque>

#include "platform/async.h"
#include "platform/clock.h"

namespace ui {

class ClampedLabel;

using namespace std::chrono_literals;

// A transient message shows this long unless given another time.
constexpr auto kMessageDuration = 4s;

// Floats at the bottom of its host widget. Screens find it through `of()`.
class MessageArea : public QWidget {
  Q_OBJECT
 public:
  MessageArea(QWidget* host, platform::Timers& timers);
  ~MessageArea() override;

  // The message area of the nearest ancestor of `widget` (itself included) that hosts one.
  static MessageArea* of(const QWidget* widget);

  // Shows `text` (plain text) after the ones already waiting; it goes after `duration`.
  void showMessage(const QString& text, std::chrono::milliseconds duration = kMessageDuration);
  // The message on screen, empty when none.
  QString current() const;
  int waiting() const { return static_cast<int>(queue_.size()); }
  // Takes the current message away at once; the next one follows.
  void dismiss();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  struct Pending {
    QString text;
    std::chrono::milliseconds duration;
  };
  void showNext();
  void place();
  void syncInk();

  platform::Timers& timers_;
  ClampedLabel* label_;
  std::deque<Pending> queue_;
  platform::TimerHandle timer_;
  bool showing_ = false;
};

// Holds keyboard focus inside an open overlay, on every device: when it shows, the content's
// first field (or the control marked with markInitialFocus, else its first control) takes focus;
// Tab and Shift+Tab cycle inside it; focus that lands behind it while it is the topmost open
// trap of its window comes back to where it was inside. Escape is the overlay's to handle.
class ModalFocusTrap : public QWidget {
  Q_OBJECT
 public:
  explicit ModalFocusTrap(QWidget* child, QWidget* parent = nullptr);
  ~ModalFocusTrap() override;
  // `widget` takes focus when its overlay opens.
  static void markInitialFocus(QWidget* widget);
  // Focus to the content's first field or marked control; false when it has none that takes it.
  bool focusFirst();

 protected:
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void followFocus(QWidget* now);
  bool isTopmost() const;

  QPointer<QWidget> lastInside_;
  QMetaObject::Connection focusWatch_;
};

// A scrim over its host with one piece of content on it. Closing it (by `close`, by Escape or by
// a click outside when dismissible) completes `result()` and deletes the overlay.
class ModalOverlay : public QWidget {
  Q_OBJECT
 public:
  enum class Placement { center, bottomSheet };
  struct Options {
    bool dismissible = true;  // a click on the scrim or Escape closes with no value
    Placement placement = Placement::center;
    bool television = false;  // keeps directional focus inside the content
  };

  // Shows `content` (taken over) over `host`.
  static ModalOverlay* open(QWidget* host, QWidget* content, Options options);
  static ModalOverlay* open(QWidget* host, QWidget* content) { return open(host, content, {}); }
  // The overlay that holds `widget`, if any.
  static ModalOverlay* of(const QWidget* widget);

  // Completes with the value given to close(); an invalid QVariant means "closed with nothing".
  QCoro::Task<QVariant> result() const;
  void close(const QVariant& value = {});
  QWidget* content() const { return content_; }
  // Where the content sits now, in the overlay's coordinates.
  QRect contentRect() const;

 signals:
  void closed(const QVariant& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ModalOverlay(QWidget* host, QWidget* content, Options options);
  void place();

  QWidget* content_;
  QWidget* frame_;
  ModalFocusTrap* trap_;
  Options options_;
  platform::Completer<QVariant> done_;
  bool closing_ = false;
  // Where focus was before the overlay opened; it goes back there on close.
  QPointer<QWidget> returnFocus_;
};

// A bottom sheet is at most this wide and this share of its host's height.
constexpr int kBottomSheetMaxWidth = 440;
constexpr qreal kBottomSheetMaxHeightShare = 0.72;
QRect bottomSheetRect(const QSize& host, const QSize& contentHint);

// Pages pushed over a base page (an article over the help screen, say); pop drops the top one.
class PageStack : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageStack(QWidget* base, QWidget* parent = nullptr);
  void push(QWidget* page);
  // Removes and deletes the top page; the base page stays.
  void pop();
  // Puts `page` in place of the top page (the base page stays), so going back skips the one
  // replaced.
  void replaceTop(QWidget* page);
  int depth() const { return count(); }
  // The page stack that holds `widget`, if any.
  static PageStack* of(const QWidget* widget);

 signals:
  void depthChanged(int depth);
};

}  // namespace ui
