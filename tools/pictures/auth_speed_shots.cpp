// Renders the sign-in panel (both modes, each with the controller's error shown) and the speed
// test page (idle, running and done; wide and narrow) in light and dark to PNG files, so a
// person can look them over: marlune-ui-pictures signin-speedtest OUT_DIR
//
// The speed test runs the real runner on a stand-in HTTP client that answers at once and moves
// the runner's stopwatch, so the pictures show fixed figures without any network.
#include "pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "app/ui/account/auth_view.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/modal_overlay.h"
#include "app/ui/speed_test/speed_test_page_view.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/url_opener.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

// Reports success without opening anything, so links in the panel have no effect while pictures
// are taken.
class NoOpener final : public platform::UrlOpener {
 public:
  bool open(const QUrl&, bool) override { return true; }
};

// The runner's stopwatch, moved by the stand-in streams.
class StandInClock final : public platform::Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  std::chrono::milliseconds elapsed() const override { return at; }
  std::chrono::milliseconds at{0};
};

// 9,762,500 bytes in 250 ms are 312.4 Mbps; five probes of 23 to 26 ms; 24 flushes of 40 ms.
constexpr qint64 kDownloadChunk = 9'762'500;
constexpr std::chrono::milliseconds kDownloadTakes{250};
// A stream picks its probe time by its opening number modulo 5, so the times repeat in this order.
constexpr std::chrono::milliseconds kProbeTimes[] = {23ms, 26ms, 22ms, 25ms, 24ms};
// Each flush of an upload adds this much to the stopwatch. The write itself sends nothing.
constexpr std::chrono::milliseconds kFlushTakes{40};

// Answers every request at once with status 200 and moves the shared stopwatch by a fixed amount,
// so the runner's results depend only on the constants above.
class StandInStream final : public platform::HttpStream {
 public:
  StandInStream(StandInClock& clock, platform::HttpStreamRequest request, bool stallDownload,
                int probe, platform::Completer<> closed)
      : clock_(clock),
        request_(std::move(request)),
        stall_(stallDownload),
        probe_(probe),
        closed_(std::move(closed)) {}

  void write(QByteArray) override {}
  QCoro::Task<> flush() override {
    clock_.at += kFlushTakes;
    co_return;
  }
  QCoro::Task<platform::HttpStreamResponse> response() override {
    platform::HttpStreamResponse r;
    r.statusCode = 200;
    r.url = request_.url;
    co_return r;
  }
  QCoro::Task<std::optional<QByteArray>> readChunk() override {
    // The first read returns the whole download chunk and advances the clock by 250 ms. A later
    // read either ends the stream or, for a stalled run, waits.
    if (chunks_++ == 0) {
      clock_.at += kDownloadTakes;
      co_return QByteArray(kDownloadChunk, 'x');
    }
    if (stall_) {
      // The picture is taken mid-download; the page's stop closes the client.
      co_await closed_;
      throw platform::HttpTransportError(QStringLiteral("Operation canceled"));
    }
    co_return std::nullopt;
  }
  QCoro::Task<QByteArray> readAll() override {
    // Only a request whose query is exactly bytes=0 counts as a latency probe and moves the clock.
    if (request_.url.query() == QLatin1String("bytes=0")) clock_.at += kProbeTimes[probe_ % 5];
    co_return QByteArray();
  }
  void close() override {}
  // Both byte counters read zero, so the runner's figures come only from the chunk sizes and clock
  // times.
  qint64 bytesSent() const override { return 0; }
  qint64 bytesReceived() const override { return 0; }

 private:
  StandInClock& clock_;
  platform::HttpStreamRequest request_;
  bool stall_;
  int probe_;
  int chunks_ = 0;
  platform::Completer<> closed_;
};

// Counts opened streams to number the probes. close completes the completer that stalled streams
// await.
class StandInClient final : public platform::HttpStreamClient {
 public:
  StandInClient(StandInClock& clock, bool stallDownload) : clock_(clock), stall_(stallDownload) {}
  QCoro::Task<std::unique_ptr<platform::HttpStream>> open(
      platform::HttpStreamRequest request) override {
    co_return std::make_unique<StandInStream>(clock_, std::move(request), stall_, opened_++,
                                              closed_);
  }
  void close() override { closed_.complete(std::monostate{}); }
  bool isClosed() const override { return closed_.isDone(); }

 private:
  StandInClock& clock_;
  bool stall_;
  int opened_ = 0;
  platform::Completer<> closed_;
};

// Runs three rounds of pending events, so queued layout, painting and coroutine resumptions happen
// before a grab. It does not wait for new events.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Returns false when the PNG cannot be written, which makes the caller stop the whole run with
// exit code 1.
bool save(QWidget* widget, const QString& dir, const QString& name) {
  settle();
  const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
  const QPixmap shot = widget->grab();
  if (!shot.save(path)) return false;
  std::printf("saved %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
  return true;
}

// A window-sized host with the app's backdrop.
QWidget* host(Brightness b, QSize size) {
  // The widget has no parent, so each caller owns it through a unique_ptr.
  auto* w = new QWidget;
  applyTheme(w, b, false);
  w->resize(size);
  w->show();
  QApplication::setActiveWindow(w);
  return w;
}

bool signIn(Brightness b, AuthMode mode, const QString& dir, platform::UrlOpener& opener) {
  std::unique_ptr<QWidget> window(host(b, {760, 900}));
  AuthPanel::Callbacks callbacks;
  // The mode is passed to the inner coroutine as an argument, so it lives in the coroutine frame
  // and not in lambda captures that need not outlive the call. Register mode always fails with the
  // duplicate-account message and login with the wrong-password message, so the panel shows an
  // error after submitting.
  callbacks.onSubmit = [mode](AuthSubmission) -> QCoro::Task<std::optional<QString>> {
    return [](AuthMode m) -> QCoro::Task<std::optional<QString>> {
      co_return m == AuthMode::register_
          ? QStringLiteral("An account with this email already exists.")
          : QStringLiteral("Incorrect email or password.");
    }(mode);
  };
  auto* panel = new AuthPanel({mode}, std::move(callbacks), opener);
  ModalOverlay::open(window.get(), panel, {.dismissible = false});
  auto field = [&](const char* name) {
    return panel->findChild<QLineEdit*>(QString::fromLatin1(name));
  };
  if (mode == AuthMode::register_)
    field("marlune-auth-name")->setText(QStringLiteral("Alex Morgan"));
  field("marlune-auth-email")->setText(QStringLiteral("alex@example.com"));
  field("marlune-auth-password")->setText(QStringLiteral("Abcdef1h"));
  // The terms box is ticked only where the panel has one.
  if (auto* terms = panel->findChild<QCheckBox*>(QStringLiteral("marlune-auth-terms"))) {
    terms->setChecked(true);
  }
  panel->findChild<QPushButton*>(QStringLiteral("marlune-auth-submit"))->click();
  settle();
  const QString name =
      QStringLiteral("signin-%1-%2")
          .arg(mode == AuthMode::register_ ? QStringLiteral("register") : QStringLiteral("login"),
               b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
  return save(window.get(), dir, name);
}

enum class Moment { idle, running, done };

bool speedTest(Brightness b, bool wide, Moment moment, const QString& dir,
               platform::Timers& timers) {
  StandInClock clock;
  const bool stall = moment == Moment::running;
  // The client factory ignores the stream limits and hands every client the same stopwatch.
  HttpSpeedTestRunner runner(SpeedTestEndpoint::cloudflare(), clock, timers,
                             [&clock, stall](const platform::HttpStreamLimits&) {
                               return std::make_unique<StandInClient>(clock, stall);
                             });
  const QSize size = wide ? QSize(1100, 740) : QSize(560, 1010);
  std::unique_ptr<QWidget> window(host(b, size));
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(24, 24, 24, 24);
  auto* page = new SpeedTestPageView(
      {wide ? ConnectionStateType::connected : ConnectionStateType::disconnected}, &runner);
  layout->addWidget(page);
  settle();
  if (moment != Moment::idle) {
    page->pressAction();
    // "Running" is reached once the download phase has a gauge value above zero, which means the
    // first chunk has been counted.
    const auto wanted = [&] {
      return moment == Moment::done
                 ? page->phase() == SpeedTestPhase::done
                 : page->phase() == SpeedTestPhase::download && page->gaugeValue() > 0;
    };
    // The runner pauses between its latency probes on real timers.
    QElapsedTimer waited;
    waited.start();
    // Waits up to ten seconds of real time for the wanted phase. Otherwise the picture is skipped
    // and false is returned.
    while (!wanted() && waited.elapsed() < 10'000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!wanted()) return false;
  }
  // Indexed by the enum's value, so this order must match Moment's.
  static const char* const moments[] = {"idle", "running", "done"};
  const QString name =
      QStringLiteral("speedtest-%1-%2-%3")
          .arg(QLatin1String(moments[static_cast<int>(moment)]),
               wide ? QStringLiteral("wide") : QStringLiteral("narrow"),
               b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
  const bool saved = save(window.get(), dir, name);
  // Deleting the page now closes the client, and the stalled stream throws its cancellation. The
  // settle that follows lets that finish while runner and clock still exist.
  delete page;  // stops a run still going
  settle();
  return saved;
}

}  // namespace

int signInSpeedTestPictures(int argc, char** argv) {
  // Uses the offscreen platform unless one is already set, so the pictures render without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  platform::QtTimers timers;
  NoOpener opener;
  // Pictures are made in a fixed order: sign-in in both modes, then the speed test at each size
  // and moment, for light and then dark. The first failure ends the run with 1.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    for (AuthMode mode : {AuthMode::register_, AuthMode::login}) {
      if (!signIn(b, mode, out, opener)) return 1;
    }
    for (bool wide : {true, false}) {
      for (Moment m : {Moment::idle, Moment::running, Moment::done}) {
        if (!speedTest(b, wide, m, out, timers)) return 1;
      }
    }
  }
  return 0;
}
