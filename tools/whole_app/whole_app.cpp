/*
 * Builds the client for the tools and tests: a network that only reaches the development backend,
 * a process runner that never pings, the backend's addresses as build settings, and a process
 * environment cut off from the user's bus and XDG folders. `Installation` holds the simulated
 * engine and the controller's root on a given set of roots, and `Client` gives it roots of its
 * own. `WholeApp` puts an installation on the application's roots and hands the application a home
 * builder that reads the installation's running page. `launch` and `start` therefore start the
 * installation before the application runs.
 */
#include "whole_app.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "app/home/desktop_app_icon_badge.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/home/home_layout.h"
#include "platform/async.h"

namespace whole_app {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

LoopbackNetwork::LoopbackNetwork(platform::Timers& timers, QUrl echo)
    : inner_(timers), echo_(std::move(echo)) {}

QCoro::Task<platform::HttpResponse> LoopbackNetwork::send(platform::HttpRequest request) {
  // The echo is served by the backend, so its host and port are the backend's.
  if (request.url.host() != echo_.host() || request.url.port() != echo_.port()) {
    if (request.method != "GET") {
      // The message reads like a DNS failure, so the app treats it as an unreachable host rather
      // than as an HTTP error.
      throw platform::HttpTransportError(QStringLiteral("Failed host lookup: ") +
                                         request.url.host());
    }
    request.url = echo_;
  }
  co_return co_await inner_.send(std::move(request));
}

// Reports only that the program could not start; nothing is run, and the program, arguments and
// limit are ignored.
QCoro::Task<platform::ProcessResult> NoPing::run(QString, QStringList, std::chrono::milliseconds) {
  platform::ProcessResult missing;
  missing.failedToStart = true;
  co_return missing;
}

namespace {

MarluneApiBuildSettings buildOf(const std::vector<std::string>& urls) {
  return MarluneApiBuildSettings{qs(urls.at(0)), qs(urls.at(1)),
                                 qs(urls.at(0)) + u',' + qs(urls.at(1)),
                                 QStringLiteral("marlune-vpn.example")};
}

}  // namespace

BackendAddress addressOf(const dev_backend::DevBackend& backend) {
  return {buildOf(backend.baseUrls()), QUrl(qs(backend.echoUrl()))};
}

BackendAddress addressAt(const std::string& origin) {
  return {buildOf(dev_backend::DevBackend::baseUrlsAt(origin)),
          QUrl(qs(dev_backend::DevBackend::echoUrlAt(origin)))};
}

MarluneApiBuildSettings buildFor(const dev_backend::DevBackend& backend) {
  return buildOf(backend.baseUrls());
}

host::EngineDelays shortDelays() {
  host::EngineDelays delays;
  delays.preparing = 30ms;
  delays.connecting = 60ms;
  delays.disconnecting = 30ms;
  delays.reconnecting = 60ms;
  return delays;
}

void isolateFromUser(const QString& folder) {
  // Points the session bus at a socket path inside the folder, keeping the secure store off the
  // user's bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS",
          QFile::encodeName(QStringLiteral("unix:path=") + folder + "/no-bus"));
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                          "XDG_RUNTIME_DIR"}) {
    const QString path = folder + u'/' + QString::fromLatin1(var);
    QDir().mkpath(path);
    // Qt takes a runtime folder only when it is its owner's alone.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(var, QFile::encodeName(path));
  }
}

const dev_backend::Region& guestRegion(const dev_backend::DevBackend& backend,
                                       const std::string& other) {
  return guestRegion(backend.catalog(), other);
}

// Returns the first region in catalog order whose slug is not `other` and which has at least one
// server in "free-pool"; it throws when no region qualifies.
const dev_backend::Region& guestRegion(const dev_backend::Catalog& catalog,
                                       const std::string& other) {
  for (const auto& region : catalog.regions()) {
    if (region.slug == other) continue;
    for (int id : region.serverIds) {
      if (catalog.serverById(id)->pool == "free-pool") return region;
    }
  }
  throw std::runtime_error("no guest region");
}

QWidget* locationRow(const QWidget* list, const QString& city) {
  // Matches every object name that begins with the prefix, so rows are found whatever their suffix
  // is.
  static const QRegularExpression rowName(QStringLiteral("^marlune-location-row-"));
  for (QWidget* row : list->findChildren<QWidget*>(rowName)) {
    auto* name = row->findChild<ui::ElidedLabel*>(QStringLiteral("marlune-location-name"));
    if (row->isVisible() && name && name->text() == city) return row;
  }
  return nullptr;
}

// --- Installation ---

Installation::Installation(dev_backend::DevBackend& server, const QString& appSupport, Roots r)
    : Installation(addressOf(server), appSupport, r) {}

// The members are built in their declared order, so `backend` is ready before `handshakes` reads
// its echo, and `handshakes` exists before the engine takes its address.
Installation::Installation(const BackendAddress& address, const QString& appSupport, Roots r)
    : roots(r),
      backend(address),
      folder(appSupport),
      handshakes(roots.timers, backend.echo),
      engine(roots.registry, roots.timers, roots.clock, LogSink(), &handshakes) {
  engine.setDelays(shortDelays());
}

Installation::~Installation() { stop(); }

HomePageState& Installation::start() {
  // The root owns a network of its own, separate from the engine's `handshakes`; start() begins
  // the start-up without waiting for it.
  root = std::make_unique<HomeControllerRoot>(
      roots.registry, roots.clock, roots.timers, roots.preferences,
      HomeControllerRoot::Machine{folder,
                                  std::make_unique<LoopbackNetwork>(roots.timers, backend.echo),
                                  processes, backend.build});
  page = &root->page();
  root->start();
  return *page;
}

void Installation::stop() {
  // Returning early when there is no root lets both the destructor and an earlier explicit stop
  // call this.
  if (!root) return;
  // As at the application's quit: the controller goes and the queued settings saves reach the
  // disk (the shutdown bounds that wait itself).
  auto done = std::make_shared<bool>(false);
  // The coroutine takes its inputs as parameters, so they live in its frame rather than in a
  // temporary lambda. The shared flag stays valid even if the shutdown ends after the wait has
  // given up.
  const auto shutdown = [](HomeControllerRoot* quitting,
                           std::shared_ptr<bool> ended) -> QCoro::Task<> {
    co_await quitting->shutdown();
    *ended = true;
  };
  platform::fireAndForget(shutdown(root.get(), done));
  // Bounded by the shutdown itself; the limit only guards against a hang.
  static_cast<void>(QTest::qWaitFor([&] { return *done; }, 10000));
  // Let closing requests end before the objects go.
  QTest::qWait(100);
  page = nullptr;
  root.reset();
}

// Reads through `page`, so this is valid only between start() and stop().
QStringList Installation::logLines() const {
  QStringList lines;
  for (const auto& entry : state().diagnostics.logEntries) lines.append(entry.message());
  return lines;
}

bool Installation::logHas(const QString& text) const { return !logLines().filter(text).isEmpty(); }

// --- Client ---

OwnRoots::OwnRoots(const QString& folder)
    : preferences(QDir(folder).filePath(QStringLiteral("preferences.json")), LogSink()) {}

// The OwnRoots base is built first, so asRoots() hands the installation members that already
// exist.
Client::Client(dev_backend::DevBackend& backend, const QString& folder)
    : OwnRoots(folder), Installation(backend, folder, asRoots()) {}

// --- WholeApp ---

WholeApp::WholeApp(dev_backend::DevBackend& backend, const QString& folder)
    : WholeApp(addressOf(backend), folder) {}

WholeApp::WholeApp(const BackendAddress& backend, const QString& folder)
    : app_(MarluneVpnApp::Options{folder, false, ui::Brightness::light}),
      badge_(app_.registry()),
      installation_(std::make_unique<Installation>(
          backend, folder,
          Roots{app_.clock(), app_.timers(), app_.registry(), app_.preferences()})) {
  badge_.setListener([this](const QString& state) { app_.showBadgeState(state); });
  const DesktopAppIconBadge iconBadge(app_.registry());
  // The builder dereferences `installation_->page`, so the page must not be built before the
  // installation has started; launch() starts the installation first.
  app_.setHomeBuilder([this, iconBadge](ThemeMode mode, bool television, QWidget* parent) {
    return new ui::HomePage(
        *installation_->page, app_.timers(), mode,
        [this](ThemeMode changed) { app_.handleThemeModeChanged(changed); }, television,
        [iconBadge](ConnectionStateType state) {
          platform::fireAndForget(iconBadge.setConnectionState(state));
        },
        app_.urlOpener(), parent);
  });
}

WholeApp::~WholeApp() {
  // The controller goes first, as at the application's shutdown; the window and its page last.
  installation_.reset();
  // The preferences store's last lines are held, not sent to the log that went with it.
  app_.setStoreLog({});
}

void WholeApp::launch() {
  installation_->start();
  app_.setStoreLog(installation_->root->storeLog());
  platform::fireAndForget(app_.run());
}

// Returns false if the window is not visible within `limit`; the launch itself keeps running
// either way.
bool WholeApp::start(std::chrono::milliseconds limit) {
  launch();
  return QTest::qWaitFor([this] { return app_.window().isVisible(); },
                         static_cast<int>(limit.count()));
}

}  // namespace whole_app
