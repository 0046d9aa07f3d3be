// The protocol preference on the controller with a scripted prompt: the sheet and its answers,
// and the two checks before a catalog location is connected, with the dialog's three answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/home/protocol_access.h"
#include "controller_harness.h"

using namespace controller_harness;
using home::UnavailableProtocolAction;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

QString optionTag(const Json& protocol) {
  return QStringLiteral("backend-available-protocol-option:") +
         QString::fromLatin1(
             QByteArray::fromStdString(protocol.dump())
                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const Json kWireGuard3 = {{"id", 3}, {"name", "WireGuard"}, {"protocol_type", "wireguard"}};
const Json kVless5 = {{"id", 5}, {"name", "VLESS"}, {"protocol_type", "vless"}};
const Json kBlocked7 = {{"id", 7},
                        {"name", "AmneziaWG"},
                        {"protocol_type", "amneziawg"},
                        {"access", {{"can_connect", false}, {"reason", "maintenance"}}}};

VpnProfile location(QStringList optionTags) {
  QStringList tags = {QStringLiteral("backend")};
  tags += optionTags;
  return VpnProfile("loc-fra", "Frankfurt", VpnProtocol::wireGuard, "Germany", "Frankfurt", "", "",
                    tags, false, {});
}

// A harness whose active location offers `options`, with the preference `key` / `protocol`.
struct GateHarness : Harness {
  GateHarness(QStringList optionTags, std::optional<QString> key,
              std::optional<VpnProtocol> protocol = std::nullopt)
      : profile(location(std::move(optionTags))) {
    page.arrange([&](ScenarioPage::Arrangement& s) {
      s.servers.servers = {VpnServer(profile, std::nullopt, ServerHealthStatus::ready)};
      s.servers.selectedProfileId = profile.id();
      s.preferences =
          HomePreferences().copyWith({.defaultProtocolKey = key, .defaultProtocol = protocol});
    });
  }
  bool ensure() { return drive(page.ensureSelectedProtocolAvailableForProfile(profile)); }
  std::optional<QString> storedKey() const { return page.state().preferences.defaultProtocolKey(); }

  VpnProfile profile;
};

}  // namespace

TEST(ProtocolGateTest, NoStoredPreferenceOrNoBackendLocationGoesOn) {
  GateHarness h({optionTag(kBlocked7)}, std::nullopt);
  EXPECT_TRUE(h.ensure());
  const VpnProfile imported("imp", "Imported", VpnProtocol::wireGuard, "", "Berlin", "",
                            "[Interface]", {}, false, {});
  h.page.arrange([](ScenarioPage::Arrangement& s) {
    s.preferences = HomePreferences().copyWith({.defaultProtocolKey = QStringLiteral("backend:9")});
  });
  EXPECT_TRUE(h.drive(h.page.ensureSelectedProtocolAvailableForProfile(imported)));
  EXPECT_THAT(h.prompt.dialogs, IsEmpty());
  EXPECT_THAT(h.prompt.sheets, IsEmpty());
  EXPECT_THAT(h.messages, IsEmpty());
}

TEST(ProtocolGateTest, UnavailablePreferenceAsksAndFollowsTheAnswer) {
  struct Case {
    const char* name;
    QStringList options;
    std::optional<UnavailableProtocolAction> answer;
    bool proceeds;
    bool offersChooseAnother;
    std::optional<QString> keyAfter;
    int sheetsShown;
  };
  const Case cases[] = {
      {"Use Auto",
       {optionTag(kVless5)},
       UnavailableProtocolAction::useAuto,
       true,
       true,
       std::nullopt,
       0},
      {"Choose another",
       {optionTag(kVless5)},
       UnavailableProtocolAction::chooseProtocol,
       false,
       true,
       "backend:5",
       1},
      {"Cancel", {optionTag(kVless5)}, std::nullopt, false, true, "backend:3", 0},
      {"no options: Use Auto",
       {},
       UnavailableProtocolAction::useAuto,
       true,
       false,
       std::nullopt,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved with WireGuard's key; the location offers neither that key nor that protocol.
    GateHarness h(c.options, QStringLiteral("backend:3"), VpnProtocol::wireGuard);
    h.prompt.dialogAnswers = {c.answer};
    h.prompt.sheetAnswers = {QStringLiteral("backend:5")};

    EXPECT_EQ(h.ensure(), c.proceeds);

    ASSERT_EQ(h.prompt.dialogs.size(), 1u);
    EXPECT_EQ(h.prompt.dialogs[0].offerChooseAnother, c.offersChooseAnother);
    EXPECT_EQ(h.prompt.sheets.size(), static_cast<std::size_t>(c.sheetsShown));
    EXPECT_EQ(h.storedKey(), c.keyAfter);
    EXPECT_THAT(h.logLines(), Contains("warn: Selected protocol is not available for Frankfurt."));
    EXPECT_EQ(h.logged("info: Using Auto protocol for the selected location."), c.proceeds);
  }
}

TEST(ProtocolGateTest, MatchedByProtocolWhenTheKeyIsNotOffered) {
  // Saved as WireGuard backend:9; the location offers WireGuard as backend:3.
  GateHarness h({optionTag(kVless5), optionTag(kWireGuard3)}, QStringLiteral("backend:9"),
                VpnProtocol::wireGuard);
  EXPECT_TRUE(h.ensure());
  EXPECT_THAT(h.prompt.dialogs, IsEmpty());
  EXPECT_EQ(h.page.selectedProtocolKey(), QStringLiteral("backend:3"));
  EXPECT_EQ(h.page.selectedProtocolLabel(), QStringLiteral("WireGuard"));
  EXPECT_EQ(h.page.preferredBackendProtocolForConnect()->id(), 3);
}

TEST(ProtocolGateTest, BlockedOptionStopsTheConnection) {
  GateHarness h({optionTag(kBlocked7)}, QStringLiteral("backend:7"));
  EXPECT_FALSE(h.ensure());
  EXPECT_THAT(h.logLines(), Contains("warn: Blocked AmneziaWG before connect: maintenance."));
  EXPECT_THAT(h.messages,
              ElementsAre("This protocol is not available right now. Reason: maintenance"));
  EXPECT_THAT(h.prompt.dialogs, IsEmpty());
  EXPECT_EQ(h.storedKey(), QStringLiteral("backend:7"));
}

TEST(ProtocolGateTest, SheetAnswers) {
  struct Case {
    const char* name;
    std::optional<QString> answer;
    std::optional<QString> keyAfter;
    QStringList messages;
  };
  const Case cases[] = {
      {"dismissed", std::nullopt, "backend:3", {}},
      {"auto", "auto", std::nullopt, {}},
      {"allowed option", "backend:5", "backend:5", {}},
      {"blocked option",
       "backend:7",
       "backend:3",
       {"This protocol is not available right now. Reason: maintenance"}},
      {"unknown key", "backend:42", "backend:3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GateHarness h({optionTag(kWireGuard3), optionTag(kVless5), optionTag(kBlocked7)},
                  QStringLiteral("backend:3"), VpnProtocol::wireGuard);
    h.prompt.sheetAnswers = {c.answer};

    h.drive(h.page.openProtocolSelector());

    ASSERT_EQ(h.prompt.sheets.size(), 1u);
    EXPECT_EQ(h.prompt.sheets[0].selectedKey, QStringLiteral("backend:3"));
    EXPECT_EQ(h.prompt.sheets[0].options.size(), 3u);
    EXPECT_EQ(h.storedKey(), c.keyAfter);
    EXPECT_EQ(h.messages, c.messages);
  }
}

TEST(ProtocolGateTest, ChoiceIsSavedWithItsProtocol) {
  GateHarness h({optionTag(kVless5)}, std::nullopt);
  EXPECT_EQ(h.page.selectedProtocolKey(), QStringLiteral("auto"));
  EXPECT_EQ(h.page.liveProtocolLabel(), QStringLiteral("Auto"));
  h.page.setDefaultProtocol(h.page.protocolPreferenceOptions().front());
  EXPECT_EQ(h.page.state().preferences.defaultProtocol(), VpnProtocol::vless);
  h.time.flush();
  EXPECT_EQ(h.prefs.getString(QStringLiteral("marlunevpn.default_protocol")),
            QStringLiteral("backend:5"));
  h.page.setDefaultProtocol(std::nullopt);
  EXPECT_FALSE(h.page.state().preferences.defaultProtocol().has_value());
  EXPECT_FALSE(h.storedKey().has_value());
}

TEST(ProtocolGateTest, LiveLabelFollowsTheIssuedProfileWhileATunnelIsSetUpOrUp) {
  GateHarness h({optionTag(kVless5)}, QStringLiteral("backend:5"));
  const IssuedProfile issued(MarluneApiIdentity(), "prof-1", h.profile,
                             Json{{"protocol", {{"name", " "}, {"slug", "wg-fast"}}}},
                             Json::object(), {});
  struct Case {
    ConnectionStateType state;
    QString label;
  };
  const Case cases[] = {
      {ConnectionStateType::connecting, "wg-fast"}, {ConnectionStateType::verifying, "wg-fast"},
      {ConnectionStateType::connected, "wg-fast"},  {ConnectionStateType::reconnecting, "wg-fast"},
      {ConnectionStateType::disconnected, "VLESS"}, {ConnectionStateType::error, "VLESS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.state).toStdString());
    EXPECT_EQ(home::liveProtocolLabel(c.state, issued, h.page.selectedProtocolLabel()), c.label);
    // Without an issued profile the selection shows in every state.
    EXPECT_EQ(home::liveProtocolLabel(c.state, std::nullopt, h.page.selectedProtocolLabel()),
              "VLESS");
  }
  // The controller's own state: nothing issued, so the selection.
  EXPECT_EQ(h.page.liveProtocolLabel(), "VLESS");
}
