// Log-out, shutdown and Ctrl-C end the app through its own quit, as closing the window does: the
// queued settings saves reach the disk and the single-instance lock is released.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace app {

// While it lives, SIGTERM and SIGINT run `quit` once on the event loop. The handler itself only
// writes a byte to a pipe whose read end a socket notifier watches; nothing else is safe there.
class TerminationSignals final : public QObject {
 public:
  explicit TerminationSignals(std::function<void()> quit);
  ~TerminationSignals() override;

  // From now on the signals are taken and ignored: the quit is already under way.
  void disarm();

  // The quit of closing `window`: the window closes and the event loop ends, even when the
  // window was not shown yet.
  static std::function<void()> closing(QWidget& window);

 private:
  std::function<void()> quit_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app
