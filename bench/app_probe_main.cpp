// The whole app (application root, controller, stores in FOLDER, the home page) over a
// development backend that runs in another process at ORIGIN, driven into one state and
// measured there; the benches start it as a fresh process per run.
//
//   marlune-app-probe startup FOLDER ORIGIN   prints "first_frame CPU WALL" at the window's
//                                             first paint and "rows CPU WALL" at the first
//                                             paint of a location row, then stops
//   marlune-app-probe idle-STATE FOLDER ORIGIN SECONDS
//                                             STATE is visible, connected, hidden or
//                                             minimised; prints "ready", then after SECONDS
//                                             "cpu CPU" (the process's CPU time meanwhile)
//   marlune-app-probe close FOLDER ORIGIN     closes the window once the rows are shown and
//                                             prints how long each step of the exit took
//
// CPU and WALL as probe_report.h says.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "probe_report.h"
#include "whole_app.h"

namespace {

using namespace std::chrono_literals;

bool isRow(const QObject* o) { return o->objectName().startsWith(u"marlune-location-row-"); }

// Reports the window's first frame and the first frame with a location row in it.
class FrameProbe : public QObject {
 public:
  FrameProbe(QWidget* window, bool stopAtRows) : window_(window), stopAtRows_(stopAtRows) {
    qApp->installEventFilter(this);
  }
  bool rowsShown() const { return rows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    if (!first_ && watched == window_) {
      first_ = true;
      report("first_frame", cpuMs(), wallMs());
    }
    if (!rows_ && isRow(watched)) {
      rows_ = true;
      report("rows", cpuMs(), wallMs());
      // What follows the measured frame is not part of the start.
      if (stopAtRows_) std::_Exit(0);
    }
    return false;
  }

 private:
  QWidget* window_;
  bool stopAtRows_;
  bool first_ = false;
  bool rows_ = false;
};

// A location a guest may connect to, from the backend's seeded catalog. The catalog alone: the
// probe loads no more than the app does, so neither the backend's server nor the test library.
QString guestCity() {
  const dev_backend::Catalog seeded(dev_backend::Options{}.seed);
  return QString::fromStdString(whole_app::guestRegion(seeded).city);
}

void click(QWidget* w) {
  const QPointF at = QRectF(w->rect()).center();
  const QPointF global = w->mapToGlobal(at);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(w, &event);
  }
}

int usage() {
  std::fprintf(stderr, "usage: marlune-app-probe startup|idle-STATE|close FOLDER ORIGIN [S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[1];
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const std::string origin = argv[3];
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 30;
  whole_app::isolateFromUser(folder);
  QApplication qt(argc, argv);
  auto app = std::make_unique<whole_app::WholeApp>(whole_app::addressAt(origin), folder);
  FrameProbe probe(&app->window(), mode == "startup");
  app->launch();
  if (!runUntil([&] { return probe.rowsShown(); }, 60000)) return 4;
  if (mode == "startup") return 0;

  if (mode == "close") {
    const double t0 = msOf(CLOCK_MONOTONIC);
    std::printf("closing %.3f\n", t0);
    std::fflush(stdout);
    QMetaObject::invokeMethod(&app->window(), &QWidget::close, Qt::QueuedConnection);
    QApplication::exec();
    const double loopEnded = msOf(CLOCK_MONOTONIC);
    app.reset();
    const double appGone = msOf(CLOCK_MONOTONIC);
    std::printf("close loop_ms %.3f teardown_ms %.3f\n", loopEnded - t0, appGone - loopEnded);
    std::fflush(stdout);
    return 0;
  }

  QWidget& window = app->window();
  if (mode == "idle-connected") {
    const QString city = guestCity();
    QWidget* row = nullptr;
    if (!runUntil([&] { return (row = whole_app::locationRow(&window, city)) != nullptr; },
                  20000)) {
      return 5;
    }
    click(row);
    auto* toggle = window.findChild<QAbstractButton*>(QStringLiteral("marlune-connect-toggle"));
    if (!toggle) return 5;
    click(toggle);
    if (!runUntil(
            [&] { return app->installation().connection() == ConnectionStateType::connected; },
            30000)) {
      return 6;
    }
  } else if (mode == "idle-hidden") {
    window.hide();
  } else if (mode == "idle-minimised") {
    window.showMinimized();
  } else if (mode != "idle-visible") {
    return usage();
  }
  // After the start-up's own work (catalog refresh, probes, the first verification) settled.
  reportIdle(seconds);
  std::_Exit(0);
}
