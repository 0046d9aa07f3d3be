// Every setting the user can change, disconnected, while a backend tunnel is being set up and
// while it is up, and the local reset: what the engine was told, what is stored and what the
// screens are handed agree once the change has settled, or the user is told when it will apply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect_road_fixture.h"
#include "host/autostart_entry.h"

namespace {

using namespace connect_road;

const QString kProtectionLater = QStringLiteral("Protection changes apply when you next connect.");
const QString kVlessLater = QStringLiteral("VLESS will be used when you next connect.");

QString agreementOptionTag(const Json& protocol) {
  return QStringLiteral("backend-available-protocol-option:") +
         QString::fromLatin1(
             QByteArray::fromStdString(protocol.dump())
                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The region with two protocols to choose from; the backend issues WireGuard.
VpnProfile regionWithOptions() {
  const VpnProfile region = autoRegion();
  QStringList tags = region.tags();
  tags.append(agreementOptionTag({{"id", 3}, {"name", "WireGuard"}, {"protocol_type", "wireguard"}}));
  tags.append(agreementOptionTag({{"id", 5}, {"name", "VLESS"}, {"protocol_type", "vless"}}));
  return VpnProfile(region.id(), region.name(), region.protocol(), region.country(), region.city(),
                    region.flagEmoji(), QString(), tags, true, {});
}

enum class Column { disconnected, connecting, connected };

const char* columnName(Column c) {
  switch (c) {
    case Column::disconnected:
      return "disconnected";
    case Column::connecting:
      return "connecting";
    case Column::connected:
      return "connected";
  }
  return "";
}

struct SettingsRoad : Road {
  SettingsRoad() : Road({regionWithOptions()}) {
    // The issue takes a while, so a change can be made while it is on its way.
    http.on(kProfiles, FakeReply::json(201, issueAnswer(0)).after(3s));
    http.on(kBase + "/connection-sessions", FakeReply::json(200));
  }
  ~SettingsRoad() {
    if (host::autostartEntryExists()) host::removeAutostartEntry();
  }
  void reach(Column column) {
    if (column == Column::disconnected) return;
    pending = press();
    time.advance(1s);
    ASSERT_EQ(page.state().connection.connectionState, S::connecting);
    if (column == Column::connected) settle();
  }
  void settle() {
    time.advance(10s);
    ASSERT_EQ(page.state().connection.connectionState, S::connected);
  }
  void stop() {
    auto action = press();
    time.advance(5s);
    ASSERT_EQ(page.state().connection.connectionState, S::disconnected);
  }
  const HomePreferences& current() const { return page.state().preferences; }
  std::optional<bool> stored(const char* key) const {
    return prefs.getBool(QStringLiteral("marlunevpn.") + key);
  }
  std::unique_ptr<Pending> pending;
};

struct SettingRow {
  const char* name;
  // Changes the setting away from its default.
  std::function<void(SettingsRoad&)> change;
  // The stored value and the value handed to the screens are the changed one.
  std::function<bool(const SettingsRoad&)> stored;
  std::function<bool(const SettingsRoad&)> shown;
  // What the engine holds, for the settings it is told of.
  std::function<bool(const SettingsRoad&)> engine;
  // While a tunnel issued by the backend is up or on its way, the change applies only at the
  // next connect: said once in this text; the screens keep what the tunnel was issued with.
  QString nextConnect;
  // The DNS label once the change is in effect, for the protections.
  QString dnsLabel;
};

std::function<bool(const SettingsRoad&)> storedTrue(const char* key) {
  return [key](const SettingsRoad& h) { return h.stored(key) == true; };
}

void threat(SettingsRoad& h, const char* key) { h.page.setThreatToggle(key, true); }

const SettingRow kSettings[] = {
    {"kill switch",
     [](SettingsRoad& h) { h.page.setKillSwitch(true); },
     storedTrue("kill_switch"),
     [](const SettingsRoad& h) { return h.current().killSwitch(); },
     [](const SettingsRoad& h) { return h.engine.killSwitch(); },
     {},
     {}},
    {"tracker blocker", [](SettingsRoad& h) { threat(h, "tracker"); },
     storedTrue("tracker_blocker"),
     [](const SettingsRoad& h) { return h.current().trackerBlocker(); }, nullptr, kProtectionLater,
     "Blocking trackers"},
    {"malware shield", [](SettingsRoad& h) { threat(h, "malware"); }, storedTrue("malware_shield"),
     [](const SettingsRoad& h) { return h.current().malwareShield(); }, nullptr, kProtectionLater,
     "Blocking malware"},
    {"ad blocker", [](SettingsRoad& h) { threat(h, "ads"); }, storedTrue("ad_blocker"),
     [](const SettingsRoad& h) { return h.current().adBlocker(); }, nullptr, kProtectionLater,
     "Blocking ads"},
    {"DNS leak protection", [](SettingsRoad& h) { threat(h, "leak"); },
     storedTrue("dns_leak_protection"),
     [](const SettingsRoad& h) { return h.current().dnsLeakProtection(); }, nullptr,
     kProtectionLater, "Normal DNS"},
    {"family filter", [](SettingsRoad& h) { threat(h, "family"); }, storedTrue("family_filter"),
     [](const SettingsRoad& h) { return h.current().familyFilter(); }, nullptr, kProtectionLater,
     "Blocking family"},
    {"protocol preference",
     [](SettingsRoad& h) {
       for (const auto& option : h.page.protocolPreferenceOptions()) {
         if (option.label() == u"VLESS") h.page.setDefaultProtocol(option);
       }
     },
     [](const SettingsRoad& h) {
       return h.prefs.getString(QStringLiteral("marlunevpn.default_protocol")) ==
                  h.page.state().preferences.defaultProtocolKey() &&
              h.page.state().preferences.defaultProtocolKey().has_value();
     },
     [](const SettingsRoad& h) { return h.page.selectedProtocolLabel() == u"VLESS"; },
     nullptr,
     kVlessLater,
     {}},
    {"launch at startup",
     [](SettingsRoad& h) { h.page.setLaunchAtStartup(true); },
     storedTrue("launch_at_startup"),
     [](const SettingsRoad& h) { return h.current().launchAtStartup(); },
     [](const SettingsRoad&) { return host::autostartEntryExists(); },
     {},
     {}},
    {"notifications",
     [](SettingsRoad& h) { h.page.setShowNotifications(false); },
     [](const SettingsRoad& h) { return h.stored("show_notifications") == false; },
     [](const SettingsRoad& h) { return !h.current().showNotifications(); },
     nullptr,
     {},
     {}},
    {"telemetry",
     [](SettingsRoad& h) { h.page.setTelemetryEnabled(false); },
     [](const SettingsRoad& h) { return h.stored("telemetry_enabled") == false; },
     [](const SettingsRoad& h) { return !h.current().telemetryEnabled(); },
     nullptr,
     {},
     {}},
};

std::vector<home::DnsFeatureStatus> chipsOff() {
  return {{"Ads", false}, {"Track", false}, {"Mal", false}, {"Fam", false}};
}

TEST(SettingsAgreementTest, EachSettingInEachConnectionStateEndsInAgreementOrSaysWhen) {
  for (const SettingRow& row : kSettings) {
    for (const Column column : {Column::disconnected, Column::connecting, Column::connected}) {
      SCOPED_TRACE(std::string(row.name) + " / " + columnName(column));
      SettingsRoad h;
      h.reach(column);
      h.messages.clear();
      row.change(h);
      if (column == Column::connecting) h.settle();
      h.time.advance(1s);

      EXPECT_TRUE(row.stored(h)) << "stored";
      EXPECT_TRUE(row.shown(h)) << "shown";
      if (row.engine) {
        EXPECT_TRUE(row.engine(h)) << "the engine";
      }
      const bool later = !row.nextConnect.isEmpty() && column != Column::disconnected;
      EXPECT_EQ(h.messages.count(row.nextConnect), later ? 1 : 0) << "told when it applies";
      if (row.dnsLabel.isEmpty()) continue;
      // The settings page shows the choice at once.
      EXPECT_EQ(h.page.dnsProtectionModeLabel(), row.dnsLabel) << "settings label";
      if (later) {
        // The dashboard shows the running tunnel's, issued with every protection off.
        EXPECT_EQ(h.page.liveDnsProtectionModeLabel(), "Normal DNS") << "label while up";
        EXPECT_EQ(h.page.liveDnsFeatureStatuses(), chipsOff()) << "chips while up";
        // Further changes to the same tunnel are not said again.
        const QString other =
            row.dnsLabel == u"Blocking ads" ? QStringLiteral("tracker") : QStringLiteral("ads");
        h.page.setThreatToggle(other, true);
        h.page.setThreatToggle(other, false);
        EXPECT_EQ(h.messages.count(row.nextConnect), 1) << "said once";
        h.stop();
      }
      EXPECT_EQ(h.page.liveDnsProtectionModeLabel(), row.dnsLabel) << "label once in effect";
    }
  }
}

// The local reset, disconnected, with a tunnel being issued and with one up: every setting goes
// back to its default in the engine, in the store and on the screens.
TEST(SettingsAgreementTest, TheLocalResetPutsEverySettingBackEverywhere) {
  for (const Column column : {Column::disconnected, Column::connecting, Column::connected}) {
    SCOPED_TRACE(columnName(column));
    SettingsRoad h;
    for (const SettingRow& row : kSettings) row.change(h);
    h.time.advance(1s);
    h.reach(column);
    ASSERT_TRUE(h.engine.killSwitch());
    ASSERT_TRUE(host::autostartEntryExists());

    EXPECT_EQ(h.drive(h.page.handleClearLocalAppData()), std::nullopt);
    // An issue still on its way answers after the reset.
    h.time.advance(10s);

    EXPECT_EQ(h.page.state().connection.connectionState, S::disconnected);
    EXPECT_FALSE(h.engine.killSwitch()) << "the engine's kill switch";
    EXPECT_FALSE(host::autostartEntryExists()) << "the system's launch at startup";
    EXPECT_EQ(h.current(), HomePreferences()) << "shown";
    for (const SettingRow& row : kSettings) {
      SCOPED_TRACE(row.name);
      EXPECT_FALSE(row.stored(h)) << "stored";
      EXPECT_FALSE(row.shown(h)) << "shown";
    }
    EXPECT_EQ(h.page.liveDnsProtectionModeLabel(), "Normal DNS");
    EXPECT_EQ(h.page.liveDnsFeatureStatuses(), chipsOff());
  }
}

}  // namespace
