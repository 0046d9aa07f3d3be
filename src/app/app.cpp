#include "app/app.h"

#include <QDir>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>
#include <vector>

#include "app/api/marlune_api_config.h"
#include "app/device_profile.h"
#include "app/television_shell.h"
#include "app/theme_preference_store.h"
#include "app/ui/home/home_layout.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/marlune_brand_mark.h"
#include "app/ui/foundation/window_icon.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/page_stack.h"
#include "channels/channel_registry.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"

namespace {

// The whole window fades from the old theme to the new one.
constexpr auto kThemeChange = std::chrono::milliseconds(200);
// Room for the dashboard's hero, stat cards and kill switch beside the location column.
constexpr QSize kInitialWindowSize(1240, 800);

// A picture of the window as it was, fading out over the rethemed window. The picture and its
// animation are both named "marlune-theme-fade", so a caller can wait for the fade's end.
class CrossFade : public QWidget {
 public:
  CrossFade(QWidget* window, QPixmap before)
      : QWidget(window), before_(std::move(before)), fade_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("marlune-theme-fade"));
    fade_->setObjectName(objectName());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    fade_->setDuration(static_cast<int>(kThemeChange.count()));
    QObject::connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    QObject::connect(fade_, &QVariantAnimation::finished, this, &QObject::deleteLater);
    ui::finishWhenHidden(this, fade_);
    show();
    raise();
    fade_->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(fade_->currentValue().toReal());
    p.drawPixmap(0, 0, before_);
  }

 private:
  QPixmap before_;
  QVariantAnimation* fade_;
};

QString preferencesPath(const QString& dataDirectory) {
  platform::LocalFiles files(dataDirectory);
  return QDir(files.appSupportDirectory()).filePath(QStringLiteral("preferences.json"));
}

// Stands in for the home page until the screens are in place.
QWidget* buildHomePlaceholder(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  layout->addWidget(new ui::MarluneBrandMark(72, 20), 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return page;
}

}  // namespace

struct MarluneVpnApp::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        preferences(
            preferencesPath(options.dataDirectory),
            [this](const QString& level, const QString& message) {
              if (storeLog) {
                storeLog(level, message);
              } else {
                earlyStoreLog.emplace_back(level, message);
              }
            },
            // A cached answer with its stamp; a file past twice the largest answer is damaged.
            2 * MarluneApiBuildSettings::compiled().maxAnswerBytes) {}

  Options options;
  // The preferences store logs while it reads its file, before anyone can take its lines.
  LogSink storeLog;
  std::vector<std::pair<QString, QString>> earlyStoreLog;
  platform::SystemClock clock;
  platform::QtTimers timers;
  channels::ChannelRegistry registry;
  platform::JsonFilePreferencesStore preferences;
  platform::DesktopUrlOpener urlOpener;
  QMainWindow window;
  ThemeMode themeMode = ThemeMode::light;
  bool television = false;
  std::unique_ptr<ui::WindowIconBadge> badge;
  std::unique_ptr<QObject> paletteWatch;
  HomeBuilder homeBuilder;
  QPointer<QWidget> home;

  ui::Brightness platformBrightness() const {
    return options.platformBrightness.value_or(ui::platformBrightness());
  }
  ui::Brightness brightness() const {
    return ui::resolveBrightness(themeMode, platformBrightness());
  }
  void applyTheme() { ui::applyTheme(&window, brightness(), television); }

  // Shows `mode`, with the cross-fade when the brightness changes; stores nothing.
  void showThemeMode(ThemeMode mode) {
    const ui::Brightness before = brightness();
    themeMode = mode;
    // The home page is built with the mode (its settings page shows it), so it follows it too.
    if (auto* page = qobject_cast<ui::HomePage*>(home.data())) page->setThemeMode(mode);
    if (brightness() != before) {
      if (window.isVisible()) new CrossFade(&window, window.grab());
      applyTheme();
    }
  }
  // Shows the stored mode again, the default when none is stored.
  QCoro::Task<> reloadThemeMode() {
    showThemeMode(co_await ThemePreferenceStore(preferences).load());
  }
};

namespace {

// Re-themes the window when the platform's palette changes under the "system" mode.
class PaletteWatch : public QObject {
 public:
  explicit PaletteWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange) onChange_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onChange_;
};

}  // namespace

MarluneVpnApp::MarluneVpnApp() : MarluneVpnApp(Options{}) {}

MarluneVpnApp::MarluneVpnApp(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // English (United States) is the one language of the interface; the system locale is left
  // alone for numbers and dates.
  impl_->window.setWindowTitle(QStringLiteral("MarluneVPN"));
  impl_->window.setMinimumSize(ui::kMinimumWindowSize);
  impl_->badge = std::make_unique<ui::WindowIconBadge>(&impl_->window);
}

MarluneVpnApp::~MarluneVpnApp() = default;

void MarluneVpnApp::setHomeBuilder(HomeBuilder builder) { impl_->homeBuilder = std::move(builder); }

QCoro::Task<> MarluneVpnApp::run() {
  impl_->themeMode = co_await ThemePreferenceStore(impl_->preferences).load();
  impl_->television = co_await DeviceProfile(impl_->options.television).isTelevision();
  // The theme, the application font among it, is in place before any screen is built: a page
  // built before it would size its texts and fields in the platform's font.
  impl_->applyTheme();
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  // The pages pushed over the home page (a help article, the issue report) go on the window's
  // own stack, over the whole home page.
  auto* stack = new ui::PageStack(nullptr);
  layout->addWidget(new TelevisionShell(impl_->television, stack));
  impl_->window.setCentralWidget(content);
  // Built in its place, under the window's style sheet: a page built apart is polished and
  // measured in the platform's style first, then all over again once it moves into the window.
  QWidget* home = impl_->homeBuilder
                      ? impl_->homeBuilder(impl_->themeMode, impl_->television, stack)
                      : buildHomePlaceholder(stack);
  stack->addWidget(home);
  impl_->home = home;
  if (auto* page = qobject_cast<ui::HomePage*>(home)) {
    // The reset removed the stored mode: the window shows what a first start shows.
    page->setOnLocalDataCleared(
        [impl = impl_.get()] { platform::fireAndForget(impl->reloadThemeMode()); });
  }
  // On the window itself, so its messages show above every overlay, dialogs opened on the
  // window included.
  new ui::MessageArea(&impl_->window, impl_->timers);
  auto watch = std::make_unique<PaletteWatch>([impl = impl_.get()] {
    if (impl->themeMode == ThemeMode::system) impl->applyTheme();
  });
  impl_->window.installEventFilter(watch.get());
  impl_->paletteWatch = std::move(watch);
  // Opens at the size the dashboard is laid out for, within the screen's free area, unless the
  // window was already given a size.
  if (!impl_->window.testAttribute(Qt::WA_Resized)) {
    QSize size = kInitialWindowSize;
    if (const QScreen* screen = impl_->window.screen()) {
      size = size.boundedTo(screen->availableGeometry().size());
    }
    impl_->window.resize(size.expandedTo(impl_->window.minimumSize()));
  }
  impl_->window.show();
}

ThemeMode MarluneVpnApp::themeMode() const { return impl_->themeMode; }
bool MarluneVpnApp::isTelevision() const { return impl_->television; }
ui::Brightness MarluneVpnApp::brightness() const { return impl_->brightness(); }

void MarluneVpnApp::handleThemeModeChanged(ThemeMode mode) {
  if (mode == impl_->themeMode) return;
  impl_->showThemeMode(mode);
  platform::fireAndForget(ThemePreferenceStore(impl_->preferences).save(mode));
}

void MarluneVpnApp::showBadgeState(const QString& state) { impl_->badge->setState(state); }

void MarluneVpnApp::setStoreLog(LogSink log) {
  impl_->storeLog = std::move(log);
  if (!impl_->storeLog) return;
  for (const auto& [level, message] : std::exchange(impl_->earlyStoreLog, {})) {
    impl_->storeLog(level, message);
  }
}

channels::ChannelRegistry& MarluneVpnApp::registry() { return impl_->registry; }
platform::Timers& MarluneVpnApp::timers() { return impl_->timers; }
platform::Clock& MarluneVpnApp::clock() { return impl_->clock; }
platform::PreferencesStore& MarluneVpnApp::preferences() { return impl_->preferences; }
platform::UrlOpener& MarluneVpnApp::urlOpener() { return impl_->urlOpener; }
QMainWindow& MarluneVpnApp::window() { return impl_->window; }
