// The home page: the one place that maps the controller's state to screen inputs. It lays out
// the backdrop, the sidebar, the content area and the sign-in overlay, chooses the page the
// content area shows, and refreshes each screen only on the signals that screen depends on.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

#include "app/home/home_page.h"
#include "app/ui/foundation/theme.h"
#include "platform/clock.h"
#include "platform/url_opener.h"

namespace ui {

class AppBackdrop;
class DashboardPageView;
class DesktopContentViewport;
class Sidebar;
class SettingsPageView;
class SignInOverlay;
class SpeedTestPageView;
class WidgetProtocolPrompt;

// The smallest window the home page is laid out for: at this size the dashboard fits without
// scrolling.
constexpr QSize kMinimumWindowSize(960, 640);

// "desktop-content-AppNav.dashboard-page", "...-servers" while the chooser is open.
QString contentKey(const HomeState::Panels& panels);
// False only for the dashboard and the speed test on a desktop with the chooser closed.
bool contentScrolls(const HomeState::Panels& panels, bool television);
// The known public IP, else "Checking..." during a lookup, else "—".
QString ipText(const HomeState::Connection& connection);
bool resolveIsDark(ThemeMode mode, Brightness platform);

class HomePage : public QWidget {
  Q_OBJECT
 public:
  // What the page sends to the app-icon badge; the caller does not wait for it.
  using BadgeSink = std::function<void(ConnectionStateType)>;

  // The controller, the timers and the opener (the sign-in panel's legal pages) must outlive
  // the page. The page is the controller's protocol prompt while it lives.
  HomePage(HomePageState& controller, platform::Timers& timers, ThemeMode themeMode,
           std::function<void(ThemeMode)> onThemeModeChanged, bool isTelevision, BadgeSink badge,
           platform::UrlOpener& opener, QWidget* parent = nullptr);
  ~HomePage() override;

  void setThemeMode(ThemeMode mode);
  bool isDark() const;
  // Runs after the settings page's local reset has cleared the stored data (the theme mode
  // among it); the application root shows its default theme then.
  void setOnLocalDataCleared(std::function<void()> onCleared);

  QString contentKey() const;
  QWidget* currentPage() const;
  // Present while the sign-in overlay is shown.
  QWidget* signInOverlay() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Which screen the content area holds; a change replaces it.
  enum class PageKind { chooser, failure, dashboard, speedtest, settings, help };
  PageKind pageKind() const;

  // The start of every refresh.
  void syncBadge();
  // Sidebar, content key, page choice and overlay.
  void build();
  void replacePage();
  QWidget* buildCurrentPage(QWidget* parent);
  QWidget* placeholderPage(const QString& title, QWidget* parent);
  void syncDashboard();
  void syncChooser();
  void syncSettings();
  void syncOverlay();
  void setFrameFocusable(bool focusable);

  HomePageState& controller_;
  // The controller may go first when the application shuts down.
  QPointer<HomePageState> alive_;
  platform::Timers& timers_;
  ThemeMode themeMode_;
  std::function<void(ThemeMode)> onThemeModeChanged_;
  std::function<void()> onLocalDataCleared_;
  bool television_;
  BadgeSink badge_;
  platform::UrlOpener& opener_;
  std::unique_ptr<WidgetProtocolPrompt> prompt_;

  AppBackdrop* backdrop_;
  Sidebar* sidebar_;
  DesktopContentViewport* viewport_;
  QPointer<SignInOverlay> overlay_;
  QString contentKey_;
  PageKind kind_ = PageKind::dashboard;
  std::optional<ConnectFailure> shownFailure_;
  QPointer<DashboardPageView> dashboard_;
  QPointer<QWidget> chooser_;
  QPointer<SpeedTestPageView> speedTest_;
  QPointer<SettingsPageView> settings_;
  std::deque<platform::TimerHandle> badgeSends_;
  std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> savedFocus_;
};

}  // namespace ui
