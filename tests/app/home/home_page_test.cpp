// The controller core: the displayed state, and the log sink's memory, file and mounted rule.
#include "app/home/home_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/diagnostic_log_file.h"
#include "app/home/profile_store.h"
#include "channels/channel_registry.h"
#include "platform/system_info.h"
#include "support/fake_http_transport.h"
#include "support/fake_platform.h"
#include "support/inline_worker.h"
#include "support/memory_stores.h"
#include "support/virtual_time.h"
#include "vpn_platform/method_channel_vpn_platform.h"

namespace {

using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using S = ConnectionStateType;

// The table pins the overlay: connected and verifying show reconnecting when the device is offline
// while the user wants the tunnel; connecting and verifying show it in reconnect mode; connected
// in reconnect mode while online stays connected; disconnected and error are never overlaid;
// reconnecting stays as it is.
TEST(DisplayConnectionStateTest, OverlaysReconnectingOnWantedTunnelsOfflineOrRestoring) {
  struct OverlayCase {
    S state;
    bool deviceOffline;
    bool userWantsTunnel;
    bool reconnectMode;
    S shown;
  };
  const OverlayCase kCases[] = {
      {S::connected, true, true, false, S::reconnecting},
      {S::verifying, true, true, false, S::reconnecting},
      {S::connected, true, false, false, S::connected},
      {S::connected, false, true, false, S::connected},
      {S::connecting, true, true, false, S::connecting},
      {S::connecting, false, false, true, S::reconnecting},
      {S::verifying, false, false, true, S::reconnecting},
      {S::connected, false, true, true, S::connected},
      {S::disconnected, true, true, true, S::disconnected},
      {S::error, true, true, true, S::error},
      {S::reconnecting, false, false, false, S::reconnecting},
  };
  for (const auto& c : kCases) {
    // The rows have no names, so the trace prints each row's inputs to tell which one failed.
    SCOPED_TRACE(::testing::Message()
                 << toString(c.state).toStdString() << " offline=" << c.deviceOffline
                 << " wanted=" << c.userWantsTunnel << " reconnectMode=" << c.reconnectMode);
    HomeState::Connection connection;
    connection.connectionState = c.state;
    connection.deviceOffline = c.deviceOffline;
    connection.userWantsTunnel = c.userWantsTunnel;
    connection.reconnectMode = c.reconnectMode;
    EXPECT_THAT(home::displayConnectionState(connection), Eq(c.shown));
  }
}

// Counts the emissions of one signal.
struct SignalCount {
  // Templated on the member-function pointer so one helper counts any HomePageState signal. The
  // lambda captures this, so the counter must stay where it is for as long as the page may emit.
  template <class Signal>
  SignalCount(HomePageState* page, Signal signal) {
    QObject::connect(page, signal, page, [this] { ++count; });
  }
  int count = 0;
};

// Builds the page from in-memory fakes. Members are built in declaration order, so page comes last
// because it takes references to everything above it. One VirtualTime is handed to the engine, the
// log file, the HTTP fake and the page, so the tests steer their timing with one clock.
struct Controller {
  VirtualTime time;
  channels::ChannelRegistry registry;
  MethodChannelVpnPlatform engine{registry, time};
  MemoryPreferencesStore prefs;
  HomePreferenceStore preferenceStore{prefs};
  ProfileStore profileStore{prefs, {}};
  FakeFiles files;
  DiagnosticLogFile logFile{files, time, time};
  FakeHttpTransport http{&time};
  MemorySecureStore secure;
  platform::QtSystemInfo systemInfo;
  testing_support::InlineWorker worker;
  FakeProcessRunner processes;
  HomePageState page{{VpnPlatform(engine),
                      profileStore,
                      preferenceStore,
                      logFile,
                      time,
                      time,
                      {http, secure, prefs, systemInfo, worker},
                      processes}};

  // One line per newline in the fake log file; a file never created counts as 0 rather than
  // failing.
  int fileLines() const {
    const auto it = files.files().find("/fake/app-support/diagnostics.log");
    return it == files.files().end() ? 0 : static_cast<int>(it->second.count('\n'));
  }
};

TEST(HomePageLogTest, KeepsTheNewest500EntriesAndWritesEveryOneToTheFile) {
  Controller c;
  SignalCount logChanged(&c.page, &HomePageState::logChanged);
  SignalCount connectionChanged(&c.page, &HomePageState::connectionChanged);
  const LogSink sink = c.page.logSink();
  for (int i = 1; i <= 501; ++i) sink("info", QStringLiteral("line %1").arg(i));

  const auto& entries = c.page.state().diagnostics.logEntries;
  ASSERT_THAT(entries, SizeIs(500));
  EXPECT_THAT(entries.front().message(), Eq("line 2"));
  EXPECT_THAT(entries.back().message(), Eq("line 501"));
  EXPECT_THAT(entries.back().level(), Eq("info"));
  EXPECT_THAT(logChanged.count, Eq(501));
  // Logging touches only the log state, so connectionChanged must not fire.
  EXPECT_THAT(connectionChanged.count, Eq(0));
  // The file write is deferred on virtual time; only after the flush do all 501 lines appear,
  // including the one dropped from memory.
  c.time.flush();
  EXPECT_THAT(c.fileLines(), Eq(501));
}

TEST(HomePageLogTest, DropsEntriesOnceDisposed) {
  Controller c;
  const LogSink sink = c.page.logSink();
  EXPECT_TRUE(c.page.mounted());
  c.page.dispose();
  // Connected after dispose, so it counts only what the late sink call emits.
  SignalCount logChanged(&c.page, &HomePageState::logChanged);
  // The sink was taken while mounted; calling it after dispose must drop the entry entirely:
  // nothing in memory, no signal, no file line even after the flush.
  sink("warn", "after dispose");
  c.time.flush();
  EXPECT_FALSE(c.page.mounted());
  EXPECT_THAT(c.page.state().diagnostics.logEntries, IsEmpty());
  EXPECT_THAT(logChanged.count, Eq(0));
  EXPECT_THAT(c.fileLines(), Eq(0));
}

TEST(HomePageLogTest, TheFirstStoreThatCannotBeReadOrWrittenIsShownOnceAfterTheTurn) {
  Controller c;
  QStringList shown;
  QObject::connect(&c.page, &HomePageState::message, &c.page,
                   [&](const QString& text) { shown.append(text); });
  // Of the three entries, only the first error, the unwritable directory, becomes a message; the
  // warning before it and the later error do not, yet all three are logged and reach the file.
  const LogSink sink = c.page.storeLog();
  const QString unwritable =
      QStringLiteral("Could not write preferences file /p.json: Is a directory");
  sink("warn",
       "Preferences file /p.json is not valid JSON; moved it to /p.aside and started empty");
  sink("error", unwritable);
  sink("error", "Could not write stored file /q.json: No space left on device");
  // Not in the same turn: a store may fail while the window is still being built.
  EXPECT_THAT(shown, IsEmpty());
  // Advancing by zero runs what was deferred to the next turn, which is when the message appears.
  c.time.advance(std::chrono::milliseconds(0));
  EXPECT_THAT(shown, ::testing::ElementsAre(unwritable));

  QStringList logged;
  for (const auto& entry : c.page.state().diagnostics.logEntries) logged.append(entry.message());
  EXPECT_THAT(logged, SizeIs(3));
  c.time.flush();
  EXPECT_THAT(c.fileLines(), Eq(3));
}

}  // namespace
