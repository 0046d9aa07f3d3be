// The app-icon badge: the state mapping, the message the host service takes, and silence when
// the host has no service or refuses.
#include "app/home/desktop_app_icon_badge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"
#include "host/app_icon_badge_service.h"
#include "support/run_sync.h"

namespace {

using ::testing::Eq;
using S = ConnectionStateType;

// Each pass checks the pure mapping and then what the host service ends up holding. Both calls of
// every pass are counted, so a repeated equal state is expected to reach the service too.
TEST(DesktopAppIconBadgeTest, MapsEveryConnectionStateAndTheHostKeepsIt) {
  channels::ChannelRegistry registry;
  host::AppIconBadgeService service(registry);
  // The badge and the service share one registry, so each badge call is answered by this service
  // and shows in its badgeState() and updateCount().
  const DesktopAppIconBadge badge(registry);
  struct Case {
    S state;
    const char* badge;
  };
  // Six states fold into three badge texts: verifying and reconnecting show as "connecting", and
  // both disconnected and error clear the badge.
  const Case kCases[] = {
      {S::connected, "connected"},     {S::connecting, "connecting"}, {S::verifying, "connecting"},
      {S::reconnecting, "connecting"}, {S::disconnected, "clear"},    {S::error, "clear"},
  };
  int sent = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(toString(c.state).toStdString());
    EXPECT_THAT(home::badgeStateFor(c.state), Eq(c.badge));
    runSync(badge.setConnectionState(S::connected));
    runSync(badge.setConnectionState(c.state));
    sent += 2;
    EXPECT_THAT(service.badgeState(), Eq(c.badge));
  }
  runSync(badge.setConnectionState(S::connected));
  runSync(badge.clear());
  EXPECT_THAT(service.badgeState(), Eq("clear"));
  // The six passes send two updates each, which makes 12. The final connected and clear() add 2
  // more, so the service expects 14.
  EXPECT_THAT(service.updateCount(), Eq(sent + 2));
}

// Every call must finish without an exception, whether no handler is registered, the handler
// throws the project's PlatformError, or it throws a plain int.
TEST(DesktopAppIconBadgeTest, FailuresOfTheHostAreSwallowed) {
  channels::ChannelRegistry registry;
  // No service at all.
  EXPECT_THAT(runSyncError(DesktopAppIconBadge(registry).setConnectionState(S::connecting)),
              Eq(nullptr));
  // A host that refuses, and one that throws something that is no error type of ours.
  int calls = 0;
  // The handler is registered under the service's method name, so the badge reaches it exactly as
  // it would reach the real service.
  registry.setMethodHandler(QStringLiteral("org.marlunevpn.app_icon_badge"),
                            [&calls](QString, Json) -> QCoro::Task<Json> {
                              ++calls;
                              throw PlatformError(QStringLiteral("busy"), QStringLiteral("no"));
                              // This co_return is never reached, but it makes the lambda a
                              // coroutine. The throw therefore happens inside the returned task,
                              // when the badge awaits it.
                              co_return Json();
                            });
  // runSyncError gives nullptr when the task ends without an exception. Here that means the
  // PlatformError was caught inside clear().
  EXPECT_THAT(runSyncError(DesktopAppIconBadge(registry).clear()), Eq(nullptr));
  registry.setMethodHandler(QStringLiteral("org.marlunevpn.app_icon_badge"),
                            [&calls](QString, Json) -> QCoro::Task<Json> {
                              ++calls;
                              // An int is not an exception class at all, so a handler that catches
                              // only exception types would let it through.
                              throw 42;
                              co_return Json();
                            });
  EXPECT_THAT(runSyncError(DesktopAppIconBadge(registry).setConnectionState(S::connected)),
              Eq(nullptr));
  // The first call had no handler to reach. Two calls therefore prove that both throwing handlers
  // really ran, and that their errors were swallowed rather than skipped.
  EXPECT_THAT(calls, Eq(2));
}

}  // namespace
