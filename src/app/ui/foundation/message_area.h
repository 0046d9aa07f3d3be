// The window's message area: transient messages at the bottom of the window, one at a time,
// queued.
#pragma once

#include <QWidget>
#include <chrono>
#include <deque>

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

}  // namespace ui
