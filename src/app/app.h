// The application root: builds the platform seams and the channel registry once and hands them
// down, restores the theme mode, and shows the main window in the light or dark theme. main()
// puts the native side on its registry.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/foundation/theme.h"
#include "common/log_sink.h"

namespace channels {
class ChannelRegistry;
}
namespace platform {
class Clock;
class PreferencesStore;
class Timers;
class UrlOpener;
}  // namespace platform

class MarluneVpnApp {
 public:
  struct Options {
    // Where settings live; empty means the platform's application-data folder.
    QString dataDirectory;
    // Replaces the device's television answer (tests, previews).
    std::optional<bool> television;
    // Replaces the platform's brightness that the "system" theme mode follows.
    std::optional<ui::Brightness> platformBrightness;
  };

  MarluneVpnApp();
  explicit MarluneVpnApp(Options options);
  ~MarluneVpnApp();

  // Builds the page the window holds from the theme mode and the television flag, as a child of
  // `parent`; without one the window holds a placeholder. Set before run().
  using HomeBuilder =
      std::function<QWidget*(ThemeMode themeMode, bool television, QWidget* parent)>;
  void setHomeBuilder(HomeBuilder builder);

  // Restores the theme mode, asks whether the device is a television, then builds and shows the
  // window with both.
  QCoro::Task<> run();

  ThemeMode themeMode() const;
  bool isTelevision() const;
  ui::Brightness brightness() const;
  // Switches the whole window to `mode` (a short cross-fade) and stores it without waiting;
  // the mode already shown changes nothing and writes nothing.
  void handleThemeModeChanged(ThemeMode mode);
  // Shows a badge state ("connected", "connecting", "clear") on the window icon.
  void showBadgeState(const QString& state);

  // Where the preferences store's log lines go (the diagnostics log); lines it wrote before,
  // while reading its file, are handed over at once.
  void setStoreLog(LogSink log);

  channels::ChannelRegistry& registry();
  platform::Timers& timers();
  platform::Clock& clock();
  platform::PreferencesStore& preferences();
  platform::UrlOpener& urlOpener();
  QMainWindow& window();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
