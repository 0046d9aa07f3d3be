// The yardstick: an empty Qt Widgets window of the app's size, built the same way.
//   startup_empty_window             prints "first_frame CPU WALL" at its first paint, stops
//   startup_empty_window idle S      prints "ready", then after S seconds "cpu CPU"
#include <QApplication>
#include <QMainWindow>
#include <string>

#include "probe_report.h"

namespace {

class FirstFrame : public QObject {
 public:
  FirstFrame(QWidget* window, bool stop) : stop_(stop) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      report("first_frame", cpuMs(), wallMs());
      if (stop_) std::_Exit(0);
    }
    return false;
  }

 private:
  bool stop_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const bool idle = argc > 2 && std::string(argv[1]) == "idle";
  QMainWindow window;
  window.setMinimumSize(960, 640);
  window.resize(1240, 800);
  FirstFrame probe(&window, !idle);
  window.show();
  if (idle) {
    reportIdle(std::atoi(argv[2]));
    return 0;
  }
  return QApplication::exec();
}
