// The host's app-icon badge service: the one message it takes and the state it keeps.
#include "host/app_icon_badge_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channels/channel_registry.h"
#include "common/errors.h"
#include "common/json.h"
#include "support/run_sync.h"

namespace {

const QString kChannel = QStringLiteral("org.marlunevpn.app_icon_badge");

Json badge(const char* state) {
  Json arguments = Json::object();
  arguments["state"] = state;
  return arguments;
}

TEST(AppIconBadgeServiceTest, KeepsTheLastBadgeState) {
  channels::ChannelRegistry registry;
  QStringList log;
  const channels::MethodChannel channel(registry, kChannel);
  {
    host::AppIconBadgeService service(registry, [&](const QString& level, const QString& message) {
      log.append(level + QStringLiteral(": ") + message);
    });
    QStringList heard;
    service.setListener([&](const QString& state) { heard << state; });
    EXPECT_EQ(service.badgeState(), "clear");
    for (const char* state : {"connecting", "connecting", "connected"}) {
      EXPECT_TRUE(runSync(channel.invokeMethod(QStringLiteral("setConnectionBadge"), badge(state)))
                      .is_null());
    }
    EXPECT_EQ(service.badgeState(), "connected");
    EXPECT_EQ(service.updateCount(), 3);
    EXPECT_EQ(heard, QStringList({"connecting", "connecting", "connected"}));
    EXPECT_EQ(log.last(), "debug: App-icon badge: connected");

    for (const Json& bad :
         {badge("busy"), Json::object(), Json(nullptr), Json::parse(R"({"state": 1})")}) {
      SCOPED_TRACE(bad.dump());
      EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("setConnectionBadge"), bad)),
                   PlatformError);
    }
    EXPECT_EQ(service.badgeState(), "connected");
    EXPECT_EQ(heard.size(), 3) << "a refused message reaches no listener";
    EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("setBadgeCount"), Json())),
                 MissingHandlerError);
  }
  // Gone with the service.
  EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("setConnectionBadge"), badge("clear"))),
               MissingHandlerError);
}

}  // namespace
