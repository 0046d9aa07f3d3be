// Renders the home screens from scripted values to PNG files, light and dark, so a person can
// look them over: marlune-ui-pictures screens OUT_DIR
#include "pictures.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>

#include "app/home/protocol_options.h"
#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/dashboard/dashboard_page.h"
#include "app/ui/dashboard/protocol_sheet.h"
#include "app/ui/dashboard/unavailable_protocol_dialog.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/modal_overlay.h"
#include "common/json.h"
#include "picture_frame.h"
#include "platform/clock.h"

using namespace ui;

namespace {

// Four locations in rising latency. The first, Frankfurt, becomes the active server in
// dashboardInputs.
std::vector<VpnServer> servers() {
  return {pictureServer("de-fra", "Frankfurt", "Germany", "DE", 24),
          pictureServer("nl-ams", "Amsterdam", "Netherlands", "NL", 31),
          pictureServer("us-nyc", "New York", "United States", "US", 92),
          pictureServer("jp-tyo", "Tokyo", "Japan", "JP", 210)};
}

// One page in the window frame, saved once laid out and painted.
struct Frame : PictureFrame {
  // Every dashboard picture starts at 1240 by 800 with the dashboard shown as current. The page is
  // handed to the viewport, and the frame is destroyed at the end of its scope.
  Frame(Brightness brightness, QWidget* page, bool scrollable)
      : PictureFrame(brightness, {1240, 800}, AppNav::dashboard) {
    setPage(page, scrollable);
  }
  // Shows the window, runs three rounds of events, grabs the picture and hides the window again.
  // The save result is ignored.
  void save(const QString& path) {
    window.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    window.grab().save(path);
    window.hide();
  }
};

// Only connected gets an elapsed time: 3725 s, which is 1 h 2 min 5 s. Disconnected and error show
// the exposed address; every other state shows the tunnel address. The kill switch is on only when
// connected.
DashboardPageView::Inputs dashboardInputs(ConnectionStateType state) {
  DashboardPageView::Inputs in;
  in.connectionState = state;
  in.elapsedSeconds = state == ConnectionStateType::connected ? 3725 : 0;
  const bool exposed =
      state == ConnectionStateType::disconnected || state == ConnectionStateType::error;
  in.ipText = exposed ? QStringLiteral("203.0.113.24") : QStringLiteral("185.220.101.7");
  in.protocolLabel = QStringLiteral("WireGuard");
  in.dnsLabel = QStringLiteral("Blocking ads, trackers");
  // Two DNS features on and two off, so both looks appear in each picture.
  in.dnsFeatures = {{QStringLiteral("Ads"), true},
                    {QStringLiteral("Track"), true},
                    {QStringLiteral("Mal"), false},
                    {QStringLiteral("Fam"), false}};
  in.servers = servers();
  in.activeServer = in.servers.front();
  // Auto is selected with Frankfurt named as its pick, matching the active server set on the line
  // above.
  in.isAuto = true;
  in.selectedProfileId = QStringLiteral("auto");
  in.autoServerName = QStringLiteral("Frankfurt");
  in.killSwitch = state == ConnectionStateType::connected;
  return in;
}

// Wraps the access values into a protocol option. Empty optionals pass through as nullopt, so a
// caller can leave the access fully unknown.
ProtocolPreferenceOption option(const QString& key, VpnProtocol protocol, const QString& label,
                                std::optional<bool> canConnect, std::optional<bool> guest,
                                std::optional<QString> reason, std::optional<QString> description) {
  auto access = std::make_shared<ControlPlaneProtocolAccess>(canConnect, guest, reason,
                                                             std::nullopt, std::nullopt, Json());
  return ProtocolPreferenceOption(
      key, protocol, label,
      ControlPlaneProtocol(protocol, label, access, std::nullopt, std::nullopt,
                           QStringLiteral("wireguard"), std::nullopt, std::nullopt,
                           std::move(description)));
}

}  // namespace

int screenPictures(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no folder argument, the pictures go to "screens".
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
  QDir().mkpath(out);
  platform::QtTimers timers;
  using S = ConnectionStateType;
  const std::pair<Brightness, QString> themes[] = {{Brightness::light, QStringLiteral("light")},
                                                   {Brightness::dark, QStringLiteral("dark")}};
  // Each theme writes fourteen pictures: six states, four connected or empty variants, two
  // failures, the protocol sheet and the dialog.
  for (const auto& [brightness, theme] : themes) {
    for (S state :
         {S::disconnected, S::connecting, S::verifying, S::connected, S::reconnecting, S::error}) {
      auto* page = new DashboardPageView(dashboardInputs(state), {}, timers);
      Frame frame(brightness, page, false);
      // The file name comes from name(state), for example dashboard-connected-dark.png.
      frame.save(QStringLiteral("%1/dashboard-%2-%3.png").arg(out, name(state), theme));
    }
    {
      // Wide enough for the four cards in one row.
      Frame frame(brightness, new DashboardPageView(dashboardInputs(S::connected), {}, timers),
                  false);
      // Resized after construction and before save, so the first layout happens at 1560 wide.
      frame.window.resize(1560, 820);
      frame.save(QStringLiteral("%1/dashboard-connected-wide-%2.png").arg(out, theme));
    }
    {
      // A fallback serves: the strip keeps the choice, the line under it names the tunnel's.
      auto in = dashboardInputs(S::connected);
      // A tunnel note set on a connected state, both at the default size and below at 960 by 640.
      in.tunnelNote = QStringLiteral("Connected through Amsterdam 3");
      Frame frame(brightness, new DashboardPageView(std::move(in), {}, timers), false);
      frame.save(QStringLiteral("%1/dashboard-connected-through-%2.png").arg(out, theme));
    }
    {
      // The same in the smallest window: the tighter arrangement with the line.
      auto in = dashboardInputs(S::connected);
      in.tunnelNote = QStringLiteral("Connected through Amsterdam 3");
      Frame frame(brightness, new DashboardPageView(std::move(in), {}, timers), false);
      frame.window.resize(960, 640);
      frame.save(QStringLiteral("%1/dashboard-connected-through-smallest-%2.png").arg(out, theme));
    }
    {
      // An immediately called lambda strips the inputs: no servers, no active server, no auto
      // choice and a dash for the address.
      auto* page = new DashboardPageView(
          [] {
            auto in = dashboardInputs(S::disconnected);
            in.activeServer.reset();
            in.servers.clear();
            in.isAuto = false;
            in.ipText = QStringLiteral("—");
            in.autoServerName.reset();
            return in;
          }(),
          {}, timers);
      Frame frame(brightness, page, false);
      frame.window.resize(1000, 800);
      frame.save(QStringLiteral("%1/dashboard-empty-narrow-%2.png").arg(out, theme));
    }
    // Two failures: no network, and a failed attempt carrying its own message. Each file is named
    // after failure.reason().
    const ConnectFailure failures[] = {
        ConnectFailure::noNetwork(),
        ConnectFailure::attemptFailed(
            QStringLiteral("The server did not answer in time. Try another location."))};
    for (const auto& failure : failures) {
      // Unlike the dashboard, the failure page goes into a scrollable viewport.
      Frame frame(brightness, new ConnectFailurePageView({failure}, {}), true);
      frame.save(QStringLiteral("%1/failure-%2-%3.png").arg(out, name(failure.reason()), theme));
    }
    {
      Frame frame(brightness, new DashboardPageView(dashboardInputs(S::disconnected), {}, timers),
                  false);
      home::ProtocolSheetRequest request;
      // Three options: WireGuard connectable with a description, OpenVPN with all access unknown,
      // and VLESS Reality not connectable with a reason. selectedKey picks the WireGuard option.
      request.options = {option("backend:1", VpnProtocol::wireGuard, "WireGuard", true, true,
                                std::nullopt, QStringLiteral("Fast and modern")),
                         option("backend:2", VpnProtocol::openVpn, "OpenVPN", std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt),
                         option("backend:3", VpnProtocol::vless, "VLESS Reality", false, false,
                                QStringLiteral("guest_policy_required"), std::nullopt)};
      request.selectedKey = QStringLiteral("backend:1");
      auto* sheet = new ProtocolSheet(request, {});
      // The sheet opens over the frame's window as a bottom sheet before the frame is shown, and
      // save then shows it.
      ModalOverlay::open(&frame.window, sheet, {true, ModalOverlay::Placement::bottomSheet, false});
      frame.save(QStringLiteral("%1/protocol-sheet-%2.png").arg(out, theme));
    }
    {
      Frame frame(brightness, new DashboardPageView(dashboardInputs(S::disconnected), {}, timers),
                  false);
      auto* dialog = new UnavailableProtocolDialog({true}, {});
      ModalOverlay::open(&frame.window, dialog, {true, ModalOverlay::Placement::center, false});
      // Focus is put on the auto button so the picture shows its focus ring.
      dialog->useAutoButton()->setFocus();
      frame.save(QStringLiteral("%1/protocol-dialog-%2.png").arg(out, theme));
    }
  }
  return 0;
}
