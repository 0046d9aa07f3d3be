// Builds the seams once, in the order they depend on each other, and the controller last.
#include "app/home_controller_root.h"

#include <QDir>
#include <QMetaObject>
#include <QObject>

#include "app/home/desktop_app_icon_badge.h"
#include "app/home/diagnostic_log_file.h"
#include "app/home/home_page.h"
#include "app/home/home_preference_store.h"
#include "app/home/profile_store.h"
#include "channels/channel_registry.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/process_runner.h"
#include "platform/secure_store.h"
#include "platform/system_info.h"
#include "platform/worker.h"
#include "vpn_platform/method_channel_vpn_platform.h"

namespace {

// The keychain item that holds this application's secrets.
const QString kSecureStoreName = QStringLiteral("org.marlunevpn.app");

// Lends the worker to the preferences store for its large documents. It goes right before the
// worker, after everything that may still write a document; the worker then finishes the writes
// it holds, in their order.
struct DocumentWorkerLoan {
  DocumentWorkerLoan(platform::PreferencesStore& store, platform::Worker& worker)
      : preferences(store) {
    preferences.setDocumentWorker(&worker);
  }
  ~DocumentWorkerLoan() { preferences.setDocumentWorker(nullptr); }
  DocumentWorkerLoan(const DocumentWorkerLoan&) = delete;
  DocumentWorkerLoan& operator=(const DocumentWorkerLoan&) = delete;
  platform::PreferencesStore& preferences;
};

}  // namespace

struct HomeControllerRoot::Impl {
  Impl(channels::ChannelRegistry& registry, platform::Clock& clock, platform::Timers& timers,
       platform::PreferencesStore& preferences, Machine machine)
      : preferences(preferences),
        files(std::move(machine.appSupportDirectory)),
        processes(machine.processes),
        build(std::move(machine.build)),
        logFile(files, clock, timers),
        secure(kSecureStoreName, files.appSupportDirectory(), storeLog()),
        engine(registry, clock),
        preferenceStore(preferences),
        profileStore(preferences, storeLog()),
        http(std::move(machine.http)) {
    page = std::make_unique<HomePageState>(HomePageState::Seams{
        VpnPlatform(engine),
        profileStore,
        preferenceStore,
        logFile,
        clock,
        timers,
        {*http, secure, preferences, systemInfo, worker, build},
        processes,
        DesktopAppIconBadge(registry),
    });
    // A damaged file moved aside means defaults or a sign-in gone: the user is told once, with
    // the copy kept, and not only in the log.
    preferences.setMovedAsideListener([this](const QString& copy) {
      tell(QStringLiteral("Your settings were reset because their file was damaged. A copy was "
                          "kept at %1.")
               .arg(QDir::toNativeSeparators(copy)));
    });
    secure.setMovedAsideListener([this](const QString& copy) {
      tell(QStringLiteral("Your sign-in was reset because its stored file was damaged. A copy "
                          "was kept at %1.")
               .arg(QDir::toNativeSeparators(copy)));
    });
  }

  // On the next turn, once the screens listen to the controller; dropped when the root goes.
  void tell(const QString& text) {
    QMetaObject::invokeMethod(
        &notices,
        [this, text] {
          if (page && page->mounted()) emit page->message(text);
        },
        Qt::QueuedConnection);
  }

  ~Impl() {
    // Calls still running may outlive the root.
    preferences.setMovedAsideListener(nullptr);
    secure.setMovedAsideListener(nullptr);
    // The stores may still log while their last calls end; the controller goes first.
    if (page) page->dispose();
    page.reset();
  }

  // The stores' own warnings: to the controller's log once it exists, to the file before.
  LogSink storeLog() {
    return [this](const QString& level, const QString& message) {
      if (page) {
        page->storeLog()(level, message);
      } else {
        logFile.write(level, message);
      }
    };
  }

  // Receives the posted notices; they die with it.
  QObject notices;
  platform::PreferencesStore& preferences;
  platform::LocalFiles files;
  platform::QtSystemInfo systemInfo;
  platform::QtWorker worker;
  DocumentWorkerLoan documentWorkerLoan{preferences, worker};
  platform::ProcessRunner& processes;
  MarluneApiBuildSettings build;
  DiagnosticLogFile logFile;
  platform::KeychainSecureStore secure;
  MethodChannelVpnPlatform engine;
  HomePreferenceStore preferenceStore;
  ProfileStore profileStore;
  // Goes before the stores: the requests it still holds end as failures, and the code they
  // resume may still write to a store.
  std::unique_ptr<platform::HttpTransport> http;
  std::unique_ptr<HomePageState> page;
};

HomeControllerRoot::HomeControllerRoot(channels::ChannelRegistry& registry, platform::Clock& clock,
                                       platform::Timers& timers,
                                       platform::PreferencesStore& preferences, Machine machine)
    : impl_(std::make_unique<Impl>(registry, clock, timers, preferences, std::move(machine))) {}

HomeControllerRoot::~HomeControllerRoot() = default;

void HomeControllerRoot::start() { impl_->page->initState(); }

HomePageState& HomeControllerRoot::page() { return *impl_->page; }

LogSink HomeControllerRoot::storeLog() { return impl_->storeLog(); }

QCoro::Task<> HomeControllerRoot::shutdown() { co_await impl_->page->shutdown(); }
