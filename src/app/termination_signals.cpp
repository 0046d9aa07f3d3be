// The self-pipe between the signal handler and the event loop.
#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <utility>

namespace app {

namespace {

// The pipe of the one live TerminationSignals; -1 when there is none.
int gWriteEnd = -1;
int gReadEnd = -1;

void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up; nothing more is needed.
  if (gWriteEnd >= 0) (void)!::write(gWriteEnd, &byte, 1);
  errno = saved;
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  int ends[2];
  if (gWriteEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  gReadEnd = ends[0];
  gWriteEnd = ends[1];
  notifier_ = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (::read(gReadEnd, bytes, sizeof bytes) > 0) {
    }
    // Once: a second signal during the quit must not cut its saves short.
    notifier_->setEnabled(false);
    if (quit_) std::exchange(quit_, nullptr)();
  });
  handle(SIGTERM, onSignal);
  handle(SIGINT, onSignal);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  handle(SIGTERM, SIG_DFL);
  handle(SIGINT, SIG_DFL);
  delete notifier_;
  ::close(gReadEnd);
  ::close(gWriteEnd);
  gReadEnd = gWriteEnd = -1;
}

void TerminationSignals::disarm() { quit_ = nullptr; }

std::function<void()> TerminationSignals::closing(QWidget& window) {
  return [&window] {
    window.close();
    QCoreApplication::quit();
  };
}

}  // namespace app
