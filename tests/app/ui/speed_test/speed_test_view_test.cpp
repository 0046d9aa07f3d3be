// The speed test page driving the real runner against a local speed-test server: a full run, a
// stop during the download, failures in each phase, leaving the page mid-run, readings past the
// dial's full scale, and the wide and narrow layouts.
#include "app/ui/speed_test/speed_test_page_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "app/ui/foundation/clamped_label.h"
#include "app/ui/speed_test/result_card.h"
#include "app/ui/speed_test/speed_test_rules.h"
#include "platform/clock.h"
#include "support/run_sync.h"
#include "support/server_driven_clock.h"
#include "support/streaming_http_server.h"
#include "support/virtual_time.h"

namespace {

using testing_support::ServerDrivenClock;
using testing_support::spinUntil;
using testing_support::StreamingHttpServer;
using testing_support::StreamingScript;
using testing_support::VirtualTime;
using ui::SpeedTestPageView;
using namespace std::chrono_literals;

// What the page showed after one change of its state.
struct SpeedShown {
  QString status;
  QString caption;
  QString value;
  QString unit;
  // Filled from page->gaugeFraction() and compared by exact equality in the defaulted operator==,
  // so expected values are written as the same quotient, e.g. 50 / 500.0 for a 50 Mbps upload.
  qreal fraction;
  bool operator==(const SpeedShown&) const = default;
};

// Gives gtest a readable one-line form of a SpeedShown in failure messages; it is found by
// argument-dependent lookup because it sits in the same namespace as the struct.
void PrintTo(const SpeedShown& s, std::ostream* os) {
  *os << s.status.toStdString() << " | " << s.caption.toStdString() << " " << s.value.toStdString()
      << " " << s.unit.toStdString() << " @" << s.fraction;
}

class SpeedTestPageTest : public ::testing::Test {
 protected:
  // Runs after every test, including those that stop mid-run.
  void TearDown() override {
    // Destroying the page first cuts off any run it still drives.
    page.reset();
    server.release();
    // Let the runs that were cut off finish failing.
    spinUntil([] { return false; }, 50ms);
    // Flushes objects queued with deleteLater during that spin before the fixture's members are
    // destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The runner's pauses between latency probes run on virtual time; the sockets and their
  // limits on the real event loop.
  HttpSpeedTestRunner& runnerOn(const platform::Clock& clock) {
    // Each call rebuilds the runner in place and destroys the previous one. The failure cases
    // reset their page before calling again, so no page keeps a pointer to a destroyed runner. The
    // endpoint's name "Local node" reappears in the page's about text.
    runner_.emplace(SpeedTestEndpoint::withBase(QStringLiteral("Local node"), server.url({})),
                    clock, time, platform::qtHttpStreamClientFactory(timers), 2s, 5s);
    return *runner_;
  }

  void makePage(HttpSpeedTestRunner& runner,
                ConnectionStateType state = ConnectionStateType::disconnected) {
    // The page gets a plain pointer to the fixture-owned runner. The page is declared after
    // runner_, so it is destroyed first.
    page = std::make_unique<SpeedTestPageView>(SpeedTestPageView::Inputs{state}, &runner);
    page->resize(1000, 900);
    page->show();
    // Each stateChanged appends a snapshot, so shown holds every state the page passed through in
    // order, repeats included.
    QObject::connect(page.get(), &SpeedTestPageView::stateChanged,
                     [this] { shown.push_back(current()); });
  }

  // Runs the event loop, moving virtual time on whenever the runner waits on it.
  bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // Returns spinUntil's result; tests assert it to mean the condition came true within the
    // limit, 15 s by default.
    return spinUntil(
        [&] {
          // Jumps virtual time straight to the next pending wait, so the runner's pauses between
          // probes cost no wall time.
          if (const auto due = time.nextDue()) time.advance(*due);
          return done();
        },
        limit);
  }
  // A phase that is never reached makes this fail after the drive limit rather than hang.
  bool driveUntilPhase(SpeedTestPhase phase) {
    return drive([&] { return page->phase() == phase; });
  }

  template <class T = QWidget>
  T* find(const QString& name) {
    // Searches every descendant by object name. A missing child is reported with its name but
    // still returns null.
    T* w = page->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QString text(const char* name) { return find<QLabel>(QString::fromLatin1(name))->text(); }
  // One button serves as start, stop and try-again; its text tells which one it is.
  QString action() { return find<QPushButton>(QStringLiteral("marlune-speedtest-action"))->text(); }
  void press() {
    QTest::mouseClick(find<QPushButton>(QStringLiteral("marlune-speedtest-action")),
                      Qt::LeftButton);
  }
  QString card(const char* label) {
    // The object name is the prefix plus the card label, e.g. "Ping" gives marlune-result-Ping.
    return find<ui::ResultCard>(QStringLiteral("marlune-result-") + QLatin1String(label))->value();
  }
  std::vector<QString> cards() {
    // Fixed order of ping, jitter, download, upload, matching kNoResults and the expected lists
    // below.
    return {card("Ping"), card("Jitter"), card("Download"), card("Upload")};
  }
  SpeedShown current() {
    return {text("marlune-speedtest-status"), text("marlune-speedtest-caption"),
            text("marlune-speedtest-value"), text("marlune-speedtest-unit"), page->gaugeFraction()};
  }
  // isVisible is only true for a shown window, which makePage ensures.
  bool errorShown() { return find(QStringLiteral("marlune-speedtest-error"))->isVisible(); }
  bool serverSawHangUp(const std::string& path) { return server.sawHangUp(path); }

  // Each latency probe takes `probe` on the page's stopwatch; the download of `bytes` takes
  // `download`, the upload `upload`.
  void scriptFigures(ServerDrivenClock& clock, std::chrono::milliseconds probe, long bytes,
                     std::chrono::milliseconds download, std::chrono::milliseconds upload) {
    server.script([&clock, probe, bytes, download, upload, this](StreamingScript& s) {
      s.downloadCap = bytes;
      // Only the latency probes ask for zero bytes, so each probe moves the stopwatch by exactly
      // `probe`. Equal probes of 20 ms give a ping of 20 and a jitter of 0.
      s.onDownloadHead = [&clock, probe, this](long asked) {
        if (asked == 0) clock.advance(probe);
        // Records how many times the clock has been read, so the last-chunk hook can tell when the
        // stopwatch has started.
        readsAtHead = clock.reads();
      };
      s.beforeLastDownloadChunk = [&clock, download, this] {
        // The stopwatch starts once the head is in; only then may the last chunk move it.
        for (int i = 0; i < 5000 && clock.reads() == readsAtHead; ++i) {
          std::this_thread::sleep_for(1ms);
        }
        clock.advance(download);
      };
      // Moves the clock after the upload body has arrived, so the measured upload time is exactly
      // `upload`.
      s.afterUploadBody = [&clock, upload] { clock.advance(upload); };
    });
  }

  StreamingHttpServer server;
  platform::QtTimers timers;
  VirtualTime time;
  platform::SystemClock systemClock;
  std::atomic<int> readsAtHead{0};
  std::optional<HttpSpeedTestRunner> runner_;
  std::unique_ptr<SpeedTestPageView> page;
  std::vector<SpeedShown> shown;
};

// What each of the four cards shows before any result exists.
const std::vector<QString> kNoResults(4, QStringLiteral("—"));

TEST_F(SpeedTestPageTest, AFullRunFillsTheFourCards) {
  // Probes of 20 ms; 24 MiB down in 2 s (101 Mbps) and 6 MiB up in 1 s (50 Mbps).
  ServerDrivenClock clock;
  // 24 MiB is 25,165,824 bytes, or 201,326,592 bits. Over 2 s that is 100.66 Mbps, which shows as
  // 101. 6 MiB in 1 s is 50.33 Mbps, which shows as 50.
  scriptFigures(clock, 20ms, -1, 2000ms, 1000ms);
  makePage(runnerOn(clock));
  EXPECT_EQ(current(), (SpeedShown{"Ready to test", "Download", "0", "Mbps", 0}));
  EXPECT_EQ(cards(), kNoResults);
  EXPECT_EQ(action(), QStringLiteral("Start test"));

  press();
  EXPECT_EQ(action(), QStringLiteral("Stop test"));
  // ASSERT, so the checks on results are skipped if the run never finishes.
  ASSERT_TRUE(driveUntilPhase(SpeedTestPhase::done));
  EXPECT_THAT(cards(), ::testing::ElementsAre("20 ms", "0 ms", "101 Mbps", "50 Mbps"));
  // The dial keeps the upload figure, and says so.
  EXPECT_EQ(current(), (SpeedShown{"Test complete", "Upload", "50", "Mbps", 50 / 500.0}));
  EXPECT_EQ(action(), QStringLiteral("Test again"));
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(page->result(), SpeedTestResult(20, 0, 101, 50));

  // The run went through ping, download and upload in that order.
  std::vector<QString> statuses;
  for (const SpeedShown& s : shown) {
    // Collapses consecutive repeats, since several state changes can share one status.
    if (statuses.empty() || statuses.back() != s.status) statuses.push_back(s.status);
  }
  EXPECT_THAT(statuses, ::testing::ElementsAre("Measuring latency…", "Testing download…",
                                               "Testing upload…", "Test complete"));
  // A 20 ms ping fills the dial to 20 / 500 = 0.04.
  EXPECT_THAT(shown, ::testing::Contains(SpeedShown{"Measuring latency…", "Ping", "20", "ms", 0.04}));

  // A new start clears the figures and begins again at ping.
  press();
  // Checked right after the click, before the event loop runs again.
  EXPECT_EQ(current().status, QStringLiteral("Measuring latency…"));
  EXPECT_EQ(cards(), kNoResults);
}

TEST_F(SpeedTestPageTest, StoppingDuringTheDownloadShowsAStopNotAFailure) {
  server.script([](StreamingScript& s) { s.stallDownloadBody = true; });
  makePage(runnerOn(systemClock));
  press();
  // Waits for the real download, not a zero-byte latency probe, so the stop lands mid-transfer.
  // The download body is stalled to keep it there.
  ASSERT_TRUE(drive([&] {
    return page->phase() == SpeedTestPhase::download && !server.transfersTo("/__down").empty() &&
           server.transfersTo("/__down").back().query != "bytes=0";
  }));
  press();
  EXPECT_EQ(current(), (SpeedShown{"Test stopped", "Stopped", "0", "Mbps", 0}));
  EXPECT_TRUE(serverSawHangUp("/__down"));
  // The forced close makes the runner fail; the page has moved on and ignores it.
  drive([] { return false; }, 200ms);
  EXPECT_EQ(current(), (SpeedShown{"Test stopped", "Stopped", "0", "Mbps", 0}));
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(cards(), kNoResults);
  EXPECT_EQ(action(), QStringLiteral("Start test"));
  // A stop ends in cancelled, not failed, so no error message appears and the button reads Start
  // test.
  EXPECT_EQ(page->phase(), SpeedTestPhase::cancelled);

  // The next start begins at ping.
  press();
  EXPECT_EQ(page->phase(), SpeedTestPhase::ping);
  EXPECT_EQ(current().caption, QStringLiteral("Ping"));
}

TEST_F(SpeedTestPageTest, AFailureInAnyPhaseShowsTheMessageAndTryAgain) {
  struct Case {
    const char* name;
    std::function<void(StreamingScript&)> script;
  };
  const Case cases[] = {
      {"no latency answer", [](StreamingScript& s) { s.latencyStatus = 500; }},
      {"download refused", [](StreamingScript& s) { s.downloadStatus = 503; }},
      {"upload refused", [](StreamingScript& s) { s.uploadStatus = 500; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script([&](StreamingScript& s) {
      // Resets the whole script first so a failure set by an earlier case does not carry into this
      // one.
      s = StreamingScript{};
      c.script(s);
    });
    // Rebuilds the runner for each case, so every case starts from a fresh run.
    makePage(runnerOn(systemClock), ConnectionStateType::disconnected);
    press();
    ASSERT_TRUE(driveUntilPhase(SpeedTestPhase::failed));
    EXPECT_EQ(current(), (SpeedShown{"Test failed", "Failed", "0", "Mbps", 0}));
    EXPECT_TRUE(errorShown());
    EXPECT_EQ(text("marlune-speedtest-error"),
              QStringLiteral("Speed test failed. Check your internet connection and try again."));
    EXPECT_EQ(action(), QStringLiteral("Try again"));
    EXPECT_EQ(cards(), kNoResults);
    // Ends this case's page before runnerOn destroys the runner it points at.
    page.reset();
  }
}

TEST_F(SpeedTestPageTest, LeavingMidRunClosesTheConnectionAndANewPageStartsIdle) {
  server.script([](StreamingScript& s) { s.stallDownloadBody = true; });
  HttpSpeedTestRunner& runner = runnerOn(systemClock);
  makePage(runner);
  press();
  ASSERT_TRUE(drive([&] {
    const auto downs = server.transfersTo("/__down");
    return !downs.empty() && downs.back().query != "bytes=0";
  }));
  // Destroying the page while the download is stalled must hang up the connection.
  page.reset();  // the user opens another page
  EXPECT_TRUE(serverSawHangUp("/__down"));
  drive([] { return false; }, 100ms);

  // Reuses the same runner. The new page must not pick up the cut-off run's state or result.
  makePage(runner);
  EXPECT_EQ(current(), (SpeedShown{"Ready to test", "Download", "0", "Mbps", 0}));
  EXPECT_EQ(cards(), kNoResults);
  EXPECT_EQ(action(), QStringLiteral("Start test"));
  EXPECT_FALSE(page->result().has_value());
}

TEST_F(SpeedTestPageTest, ReadingsPastFullScaleFillTheDial) {
  // Probes of 600 ms; 22,965,000 bytes in 300 ms are 612.4 Mbps.
  ServerDrivenClock clock;
  // 22,965,000 bytes are 183,720,000 bits. Over 0.3 s that is 612.4 Mbps, shown as 612. Both this
  // and the 600 ms ping exceed the dial's 500 full scale, so the fraction stays at 1.
  scriptFigures(clock, 600ms, 22'965'000, 300ms, 0ms);
  makePage(runnerOn(clock));
  press();
  ASSERT_TRUE(driveUntilPhase(SpeedTestPhase::done));
  EXPECT_THAT(shown, ::testing::Contains(SpeedShown{"Measuring latency…", "Ping", "600", "ms", 1}));
  EXPECT_THAT(shown, ::testing::Contains(SpeedShown{"Testing download…", "Download", "612", "Mbps", 1}));
  EXPECT_EQ(card("Ping"), QStringLiteral("600 ms"));
  EXPECT_EQ(card("Download"), QStringLiteral("612 Mbps"));
}

TEST_F(SpeedTestPageTest, RouteLineAndAboutText) {
  makePage(runnerOn(systemClock), ConnectionStateType::disconnected);
  auto* route = find<ui::ClampedLabel>(QStringLiteral("marlune-speedtest-route"));
  EXPECT_EQ(route->text(), QStringLiteral("Connect VPN first for VPN speed"));
  // Only the connected state counts as a VPN route; verifying falls back to the disconnected text.
  page->setInputs({ConnectionStateType::connected});
  EXPECT_EQ(route->text(), QStringLiteral("Testing active VPN route"));
  page->setInputs({ConnectionStateType::verifying});
  EXPECT_EQ(route->text(), QStringLiteral("Connect VPN first for VPN speed"));
  EXPECT_TRUE(find<ui::ClampedLabel>(QStringLiteral("marlune-speedtest-about"))
                  ->text()
                  .startsWith(QStringLiteral("MVP test target: Local node. Results measure")));
}

TEST(SpeedTestLayoutTest, GridShapesByWidth) {
  struct Case {
    const char* name;
    bool wide;
    int width;
    ui::ResultGridShape shape;
  };
  // A wide layout always gets four compact tiles whatever the width. A narrow one becomes compact
  // below 520 and gets four columns at 900.
  const Case cases[] = {
      {"wide: four compact tiles", true, 1000, {4, true, 3.9, 8}},
      {"wide and small", true, 480, {4, true, 3.9, 8}},
      {"narrow, roomy grid", false, 600, {2, false, 1.8, 12}},
      {"narrow at 520", false, 520, {2, false, 1.8, 12}},
      {"narrow under 520: compact", false, 519, {2, true, 2.35, 8}},
      {"narrow but 900 wide", false, 900, {4, false, 1.8, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::resultGridShape(c.wide, c.width), c.shape);
  }
}

TEST(SpeedTestLayoutTest, ReadoutRounding) {
  // The fraction uses the rounded number: 250.5 shows as 251, and the fraction is 251 / 500.
  EXPECT_EQ(ui::gaugeReadout(SpeedTestPhase::download, 250.5).number, 251);
  EXPECT_EQ(ui::gaugeReadout(SpeedTestPhase::download, 250.5).fraction, 251 / 500.0);
  // 499.6 rounds to 500, which fills the dial exactly.
  EXPECT_EQ(ui::gaugeReadout(SpeedTestPhase::upload, 499.6).fraction, 1);
  EXPECT_EQ(ui::gaugeReadout(SpeedTestPhase::upload, 12).caption, QStringLiteral("Upload"));
  // Once done, the dial keeps the upload caption and icon.
  EXPECT_EQ(ui::gaugeReadout(SpeedTestPhase::done, 307).caption, QStringLiteral("Upload"));
  EXPECT_EQ(ui::gaugeReadout(SpeedTestPhase::done, 307).icon, QStringLiteral("arrow_upward"));
}

TEST_F(SpeedTestPageTest, WideAndNarrowLayouts) {
  makePage(runnerOn(systemClock));
  struct Case {
    int width;
    bool wide;
    int gauge;
    int columns;
    bool compact;
    bool statusBeside;
  };
  // The switch from wide to narrow falls between 720 and 700, where the gauge grows from 210 to
  // 320. At 440 the tiles turn compact and the status leaves the title row.
  const Case cases[] = {
      {1200, true, 210, 4, true, true},
      {720, true, 210, 4, true, true},
      {700, false, 320, 2, false, true},
      {440, false, 320, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    page->resize(c.width, 900);
    // Lets the resize reach the layout before it is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->wideLayout(), c.wide);
    EXPECT_EQ(page->gaugeSide(), c.gauge);
    EXPECT_EQ(find(QStringLiteral("marlune-speedtest-gauge"))->width(), c.gauge);
    EXPECT_EQ(page->resultGridShape().columns, c.columns);
    EXPECT_EQ(page->resultGridShape().compact, c.compact);
    EXPECT_EQ(find<ui::ResultCard>(QStringLiteral("marlune-result-Ping"))->compact(), c.compact);
    EXPECT_EQ(page->statusBesideTitle(), c.statusBeside);
    // The page fills the width (but for a scroll bar) up to its largest.
    const int column = find(QStringLiteral("marlune-speedtest-column"))->width();
    // This amounts to column <= cap: 1040 when wide and 980 when narrow.
    EXPECT_EQ(column, std::min(column, c.wide ? 1040 : 980));
    // Allows up to 20 pixels for a scroll bar below the window width.
    EXPECT_GE(column, std::min(c.width - 20, c.wide ? 1040 : 980));
  }
}

}  // namespace
