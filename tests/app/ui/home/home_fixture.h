// The home page over the real controller with the simulated engine and a scripted backend,
// shared by the home page's tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/home/controller_harness.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/home/home_layout.h"

namespace {

using namespace controller_harness;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Eq;
using S = ConnectionStateType;

inline QString optionTag(const Json& protocol) {
  return QStringLiteral("backend-available-protocol-option:") +
         QString::fromLatin1(
             QByteArray::fromStdString(protocol.dump())
                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const Json kWireGuard3 = {{"id", 3}, {"name", "WireGuard"}, {"protocol_type", "wireguard"}};
const Json kBlocked7 = {{"id", 7},
                        {"name", "AmneziaWG"},
                        {"protocol_type", "amneziawg"},
                        {"access", {{"can_connect", false}, {"reason", "maintenance"}}}};

inline QString wireGuardConfig() {
  return QStringLiteral(
      "[Interface]\nPrivateKey = c2VjcmV0LWtleS1tYXJrZXItZG8tbm90LWxvZw==\nAddress = "
      "10.7.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = "
      "cHVibGljLWtleS1vZi10aGUtc2VydmVyLXBlZXI=\nAllowedIPs = 0.0.0.0/0\nEndpoint = "
      "de-1.vpn.example:51820\n");
}

// An imported location that connects without the backend issuing anything.
inline VpnServer importedServer() {
  return VpnServer(
      VpnProfile(QStringLiteral("imp-fra"), QStringLiteral("Frankfurt"), VpnProtocol::wireGuard,
                 QStringLiteral("Germany"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                 wireGuardConfig(), {}, false, {}),
      std::nullopt, ServerHealthStatus::ready);
}

inline VpnServer backendServer(QStringList optionTags) {
  QStringList tags = {QStringLiteral("backend")};
  tags += optionTags;
  return VpnServer(VpnProfile(QStringLiteral("loc-fra"), QStringLiteral("Frankfurt"),
                              VpnProtocol::wireGuard, QStringLiteral("Germany"),
                              QStringLiteral("Frankfurt"), QString(), QString(), tags, false, {}),
                   std::nullopt, ServerHealthStatus::ready);
}

// A catalog location that carries its own configuration and offers WireGuard as option 3.
inline VpnServer connectableBackendServer() {
  return VpnServer(
      VpnProfile(QStringLiteral("loc-fra"), QStringLiteral("Frankfurt"), VpnProtocol::wireGuard,
                 QStringLiteral("Germany"), QStringLiteral("Frankfurt"), QStringLiteral("DE"),
                 wireGuardConfig(), {QStringLiteral("backend"), optionTag(kWireGuard3)}, false, {}),
      std::nullopt, ServerHealthStatus::ready);
}

// Records the pages the sign-in panel would open.
struct FakeUrlOpener final : platform::UrlOpener {
  bool open(const QUrl& url, bool) override {
    opened.push_back(url);
    return true;
  }
  std::vector<QUrl> opened;
};

struct HomeFixture : ::testing::Test {
  HomeFixture() {
    h.warm();
    h.startService();
    h.page.arrangeScreenState([](HomeState& s) {
      s.servers.servers = {importedServer()};
      s.servers.selectedProfileId = QStringLiteral("imp-fra");
    });
  }
  // Lets every operation still waiting end, so no coroutine outlives the test.
  ~HomeFixture() override {
    home.reset();
    h.page.dispose();
    for (int i = 0; i < 120 && h.time.nextDue(); ++i) h.time.advance(1s);
  }
  void show(bool television = false) {
    home = std::make_unique<ui::HomePage>(
        h.page, h.time, ThemeMode::light, [](ThemeMode) {}, television,
        [this](ConnectionStateType state) { badges.push_back(state); }, opener);
    ui::applyTheme(home.get(), ui::Brightness::light, television);
    // As the television shell around the routed content marks it.
    if (television) ui::setDirectionalNavigation(home.get(), true);
    home->resize(1240, 800);
    home->show();
    QApplication::setActiveWindow(home.get());
  }
  template <class T = QWidget>
  T* find(const QString& key) const {
    return home->findChild<T*>(key);
  }
  QString statusWord() const {
    auto* word = find<QLabel>(QStringLiteral("marlune-connection-state"));
    return word ? word->text() : QString();
  }
  QString hint() const {
    auto* label = find<ui::ElidedLabel>(QStringLiteral("marlune-connection-hint"));
    return label ? label->text() : QString();
  }
  void click(const QString& key) {
    auto* w = find(key);
    ASSERT_NE(w, nullptr) << key.toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  void arrangeFailure(ConnectFailure failure) {
    h.page.arrangeScreenState([&](HomeState& s) { s.connection.pendingConnectFailure = failure; });
  }
  void settle() {
    h.time.flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The engine's capabilities as the start-up reads them, `server` selected with the stored
  // protocol `key`, and a backend that sees the tunnel's address.
  void arrangeConnectable(const VpnServer& server, std::optional<QString> key) {
    const PlatformCapabilities capabilities = h.drive(VpnPlatform(h.platform).getCapabilities());
    h.page.arrangeScreenState([&](HomeState& s) {
      home::ConnectionMachine::takeStartupReport(s.connection, capabilities,
                                                 VpnConnectionStage::disconnected);
      s.servers.servers = {server};
      s.servers.selectedProfileId = server.profile().id();
      s.preferences = HomePreferences().copyWith({.defaultProtocolKey = key});
    });
    h.http.on(
        kBase + "/network/visitor",
        FakeReply::json(200, R"({"data":{"is_behind_marlune":true,"visitor_ip":"10.7.0.2"}})"));
  }
  // Moves virtual time on until the status word reads `word`, at most a minute.
  bool runUntilStatus(const QString& word) {
    for (int i = 0; i < 240 && statusWord() != word; ++i) h.time.advance(250ms);
    return statusWord() == word;
  }

  Harness h;
  FakeUrlOpener opener;
  std::unique_ptr<ui::HomePage> home;
  std::vector<ConnectionStateType> badges;
};

}  // namespace
