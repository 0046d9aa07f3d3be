/*
 * Builds the home screen and keeps it in step with a HomePageState controller. The constructor
 * nests the sidebar and a content viewport in the backdrop and connects the controller's signals.
 * Panel changes run build(), which replaces the page only when its content key, page kind or shown
 * connect failure differ. Other signals push fresh inputs into whichever page is live through the
 * sync methods. SignInOverlay covers the whole page while the auth panel is not hidden, and on a
 * television the frame's widgets lose focus until it closes. Badge updates go out from a
 * zero-delay timer.
 */
#include "app/ui/home/home_layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/ui/account/auth_view.h"
#include "app/ui/dashboard/connect_failure_page.h"
#include "app/ui/dashboard/dashboard_page.h"
#include "app/ui/dashboard/widget_protocol_prompt.h"
#include "app/ui/foundation/art.h"
#include "app/ui/foundation/focus_keeper.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/television_modal_focus.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/modal_focus_trap.h"
#include "app/ui/home/app_backdrop.h"
#include "app/ui/home/desktop_content_viewport.h"
#include "app/ui/home/sidebar.h"
#include "app/ui/help/help_page_view.h"
#include "app/ui/locations/server_select_page.h"
#include "app/ui/settings/settings_binding.h"
#include "app/ui/settings/settings_page_view.h"
#include "app/ui/speed_test/speed_test_page_view.h"

namespace ui {

namespace {

using namespace std::chrono_literals;

constexpr int kSignInCardMaxWidth = 460;

}  // namespace

// The dark layer over the whole page with the sign-in card in its middle. Clicks outside the
// card end here and do nothing.
class SignInOverlay : public QWidget {
 public:
  SignInOverlay(QWidget* host, bool television, AuthPanel* panel) : QWidget(host), panel_(panel) {
    setObjectName(QStringLiteral("marlune-sign-in-overlay"));
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("marlune-sign-in-card"));
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(28, 26, 28, 24);
    // Focus stays in the card on every device; on a television arrows move it there too.
    cardLayout->addWidget(new ModalFocusTrap(new TelevisionModalFocus(television, panel)));
    // Taken while the overlay is still hidden, before show() and raise().
    returnFocus_ = FocusReturn::ofFocused();
    setGeometry(host->rect());
    place();
    show();
    raise();
  }
  // Where focus was before the panel opened; it goes back there when the panel closes.
  const FocusReturn& returnFocus() const { return returnFocus_; }
  AuthPanel* panel() const { return panel_; }
  QWidget* card() const { return card_; }
  void place() {
    // The card is at most 460 wide and keeps 24 pixels clear on each side. Its height comes from
    // heightForWidth when the layout gives one, else from sizeHint, capped the same way. In a 960
    // by 640 host with a 400-high card, w = 460 and the card sits at (250, 120).
    const int w = qMin(kSignInCardMaxWidth, width() - 48);
    const int h = qMin(card_->layout()->heightForWidth(w) > 0 ? card_->layout()->heightForWidth(w)
                                                              : card_->sizeHint().height(),
                       height() - 48);
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

 protected:
  // The overlay is in no layout: HomePage::resizeEvent sets its geometry, and this re-centres the
  // card.
  void resizeEvent(QResizeEvent*) override { place(); }
  // The card follows its content (the name field comes and goes with the mode).
  bool event(QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest) place();
    return QWidget::event(e);
  }
  // Escape is the keyboard's close button: it does what the panel's close button does.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      // Escape is consumed even when no button with that object name exists, so it never reaches
      // the page beneath.
      if (auto* close = panel_->findChild<QAbstractButton*>(QStringLiteral("marlune-auth-close"))) {
        close->click();
      }
      return;
    }
    QWidget::keyPressEvent(event);
  }
  // Accepting presses and releases keeps clicks on the scrim from reaching the widgets behind it.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), colorsOf(this).signInScrim);
    p.setPen(Qt::NoPen);
    p.setBrush(colorsOf(this).surface);
    // The card's surface is drawn by the overlay at the card's current geometry on each repaint.
    p.drawRoundedRect(QRectF(card_->geometry()), 28, 28);
  }

 private:
  AuthPanel* panel_;
  QWidget* card_;
  FocusReturn returnFocus_;
};

namespace {

// The panel's submit never fails: a controller that went away answers nothing.
QCoro::Task<std::optional<QString>> submitAuth(HomePageState& controller,
                                               AuthSubmission submission) {
  // The guard is taken before the await. Afterwards only `alive` tells whether the controller
  // still exists.
  QPointer<HomePageState> alive(&controller);
  std::optional<QString> answer;
  try {
    answer = co_await controller.handleAuthSubmission(std::move(submission));
  } catch (const platform::StaleOperation&) {
  }
  co_return alive ? answer : std::nullopt;
}

}  // namespace

// serverPageOpen changes the key on every nav, though pageKind() reads it only on the dashboard.
// Flipping the flag therefore always makes build() replace the page.
QString contentKey(const HomeState::Panels& panels) {
  return QStringLiteral("desktop-content-") + toString(panels.currentNav) + u'-' +
         (panels.serverPageOpen ? QStringLiteral("servers") : QStringLiteral("page"));
}

bool contentScrolls(const HomeState::Panels& panels, bool television) {
  const bool fixed =
      !panels.serverPageOpen && !television &&
      (panels.currentNav == AppNav::dashboard || panels.currentNav == AppNav::speedtest);
  return !fixed;
}

QString ipText(const HomeState::Connection& connection) {
  if (connection.publicIp) return *connection.publicIp;
  return connection.publicIpLookupRunning ? QStringLiteral("Checking...") : QStringLiteral("—");
}

bool resolveIsDark(ThemeMode mode, Brightness platform) {
  return resolveBrightness(mode, platform) == Brightness::dark;
}

HomePage::HomePage(HomePageState& controller, platform::Timers& timers, ThemeMode themeMode,
                   std::function<void(ThemeMode)> onThemeModeChanged, bool isTelevision,
                   BadgeSink badge, platform::UrlOpener& opener, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      alive_(&controller),
      timers_(timers),
      themeMode_(themeMode),
      onThemeModeChanged_(std::move(onThemeModeChanged)),
      television_(isTelevision),
      badge_(std::move(badge)),
      opener_(opener),
      prompt_(std::make_unique<WidgetProtocolPrompt>(this, isTelevision)) {
  setObjectName(QStringLiteral("marlune-home"));
  auto* body = new QHBoxLayout(this);
  body->setContentsMargins(0, 0, 0, 0);
  backdrop_ = new AppBackdrop(this);
  body->addWidget(backdrop_);
  auto* row = new QHBoxLayout(backdrop_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The sidebar and viewport start without a parent and are reparented into the backdrop by the
  // row layout. setFrameFocusable's search of the backdrop therefore reaches them, while the
  // overlay, a direct child of this, stays outside that search.
  sidebar_ = new Sidebar(controller_.state().panels.currentNav,
                         [this](AppNav nav) { controller_.selectNav(nav); });
  row->addWidget(sidebar_);
  viewport_ = new DesktopContentViewport;
  row->addWidget(viewport_, 1);
  // The controller holds a pointer to prompt_, and the destructor clears it again.
  controller_.setProtocolPrompt(prompt_.get());

  connect(&controller_, &HomePageState::panelsChanged, this, [this] { build(); });
  connect(&controller_, &HomePageState::message, this, [this](const QString& text) {
    if (auto* area = MessageArea::of(this)) area->showMessage(text);
  });
  connect(&controller_, &HomePageState::connectionChanged, this, [this] {
    syncBadge();
    if (speedTest_) speedTest_->setInputs({controller_.displayConnectionState()});
    // contentKey_ is not recomputed here because the key depends only on the panels. A connection
    // change can still switch between the dashboard and the failure page, or to a different
    // failure.
    if (pageKind() != kind_ ||
        controller_.state().connection.pendingConnectFailure != shownFailure_) {
      replacePage();
    } else {
      syncDashboard();
    }
  });
  connect(&controller_, &HomePageState::serversChanged, this, [this] {
    syncBadge();
    syncDashboard();
    syncChooser();
    syncSettings();
  });
  connect(&controller_, &HomePageState::preferencesChanged, this, [this] {
    syncBadge();
    syncDashboard();
    syncSettings();
  });
  connect(&controller_, &HomePageState::accountChanged, this, [this] { syncSettings(); });
  connect(&controller_, &HomePageState::sessionTick, this, [this] {
    if (dashboard_) dashboard_->setElapsedSeconds(controller_.state().connection.sessionSeconds);
  });
  // The first build() shows the initial page and opens the sign-in overlay if the state asks for
  // it.
  build();
}

HomePage::~HomePage() {
  // Pending badge sends capture this; cancelling them keeps a timer from calling in after the page
  // is gone.
  for (auto& send : badgeSends_) send.cancel();
  // The prompt goes with the page; the controller must not reach it afterwards.
  if (alive_) controller_.setProtocolPrompt(nullptr);
}

void HomePage::setThemeMode(ThemeMode mode) {
  themeMode_ = mode;
  backdrop_->update();
  syncSettings();
}

void HomePage::setOnLocalDataCleared(std::function<void()> onCleared) {
  onLocalDataCleared_ = std::move(onCleared);
}

void HomePage::syncSettings() {
  if (settings_) settings_->setInputs(settingsPageInputs(controller_, themeMode_));
}

bool HomePage::isDark() const { return resolveIsDark(themeMode_, platformBrightness()); }

QString HomePage::contentKey() const { return contentKey_; }
QWidget* HomePage::currentPage() const { return viewport_->page(); }
QWidget* HomePage::signInOverlay() const { return overlay_; }

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout sizes the overlay, so it is stretched over the whole page here.
  if (overlay_) {
    overlay_->setGeometry(rect());
    overlay_->place();
  }
}

HomePage::PageKind HomePage::pageKind() const {
  const HomeState& s = controller_.state();
  // Example: on the dashboard nav with the server page open, the chooser shows even while a
  // connect failure is pending. The failure page appears only once the chooser is closed.
  switch (s.panels.currentNav) {
    case AppNav::dashboard:
      if (s.panels.serverPageOpen) return PageKind::chooser;
      if (s.connection.pendingConnectFailure) return PageKind::failure;
      return PageKind::dashboard;
    case AppNav::speedtest:
      return PageKind::speedtest;
    case AppNav::settings:
      return PageKind::settings;
    case AppNav::help:
      return PageKind::help;
  }
  // Reached only if currentNav matches none of the cases.
  return PageKind::dashboard;
}

void HomePage::syncBadge() {
  const ConnectionStateType shown = controller_.displayConnectionState();
  // Nothing is sent when the controller reports no change for the shown state.
  if (!controller_.takeBadgeStateChange(shown)) return;
  // After the frame being built now has been drawn.
  std::erase_if(badgeSends_, [](const platform::TimerHandle& h) { return !h.isActive(); });
  badgeSends_.push_back(timers_.singleShot(0ms, [this, shown] {
    // Checked again when the timer fires, because the controller may be gone or unmounted, or no
    // sink may be set.
    if (alive_ && controller_.mounted() && badge_) badge_(shown);
  }));
}

void HomePage::build() {
  syncBadge();
  const HomeState& s = controller_.state();
  sidebar_->setCurrent(s.panels.currentNav);
  const QString key = ui::contentKey(s.panels);
  // build() runs on every panels change. Panels that leave all three values unchanged keep the
  // same page object and its inner state.
  if (key != contentKey_ || pageKind() != kind_ ||
      s.connection.pendingConnectFailure != shownFailure_) {
    contentKey_ = key;
    replacePage();
  }
  syncOverlay();
}

void HomePage::replacePage() {
  kind_ = pageKind();
  // Recorded before building so that buildCurrentPage reads the same kind and failure that later
  // comparisons use.
  shownFailure_ = controller_.state().connection.pendingConnectFailure;
  // A page opened from a control of the page it replaces (a link, a card) takes focus on its
  // first control; focus on the sidebar stays there.
  const QWidget* focused = QApplication::focusWidget();
  // Read before setPage, because hiding the old holder would move focus out of the page.
  const bool focusInPage = focused && viewport_->isAncestorOf(focused);
  QWidget* page = nullptr;
  // setPage calls the builder with the page's parent. The lambda also stores the result in `page`
  // for the focus step below.
  viewport_->setPage([&](QWidget* parent) { return page = buildCurrentPage(parent); },
                     contentScrolls(controller_.state().panels, television_), contentKey_);
  // While the overlay is open, focus belongs to the card and is left alone.
  if (focusInPage && !overlay_) {
    if (QWidget* first = firstTabStop(page)) first->setFocus(Qt::OtherFocusReason);
  }
}

QWidget* HomePage::buildCurrentPage(QWidget* parent) {
  // Cleared first because the previous page is deleted only later. Until then its pointers would
  // stay live, and the syncs would keep updating it.
  dashboard_ = nullptr;
  chooser_ = nullptr;
  speedTest_ = nullptr;
  settings_ = nullptr;
  HomePageState& c = controller_;
  const auto log = c.logSink();
  switch (kind_) {
    case PageKind::chooser: {
      auto* page = new ServerSelectPage(
          {}, {[&c](const QString& id) { c.selectServer(id); }, [&c] { c.closeServerPage(); }},
          timers_, parent);
      // Set before syncChooser, which reads chooser_. The page starts with empty inputs, and that
      // call fills them; the dashboard below works the same way.
      chooser_ = page;
      syncChooser();
      return page;
    }
    case PageKind::failure:
      // shownFailure_ holds a value here: this kind is chosen only while pendingConnectFailure is
      // set, and replacePage copied it just before.
      return new ConnectFailurePageView(
          {*shownFailure_},
          {[&c] { c.retryConnectFailure(); }, [&c] { c.cancelConnectFailure(); },
           [&c] { c.chooseLocationFromConnectFailure(); },
           [&c] { c.openHelpFromConnectFailure(); }},
          parent);
    case PageKind::dashboard: {
      // The callbacks hold the controller by reference. Asynchronous actions go through
      // fireAndForget with the log sink and a label for failures.
      DashboardPageView::Callbacks callbacks{
          [&c, log] {
            platform::fireAndForget(c.handleToggleConnection(), log,
                                    QStringLiteral("Connection toggle failed"));
          },
          [&c](const QString& id) { c.selectServer(id); }, [&c] { c.openSettingsPage(); },
          [&c, log] {
            platform::fireAndForget(c.openProtocolSelector(), log,
                                    QStringLiteral("Protocol selector failed"));
          },
          [&c](bool on) { c.setKillSwitch(on); }};
      dashboard_ = new DashboardPageView({}, std::move(callbacks), timers_, parent);
      syncDashboard();
      return dashboard_;
    }
    case PageKind::speedtest: {
      // Gets its connection state now and later updates from the connectionChanged handler.
      auto* page = new SpeedTestPageView({c.displayConnectionState()}, nullptr, parent);
      speedTest_ = page;
      return page;
    }
    case PageKind::settings: {
      auto* page = new SettingsPageView(
          settingsPageInputs(c, themeMode_),
          settingsPageCallbacks(c, onThemeModeChanged_, onLocalDataCleared_), television_, parent);
      settings_ = page;
      return page;
    }
    case PageKind::help:
      // A fresh page per visit: it loads the cached copy, then the network copy.
      return new HelpPageView(
          {[&c] { return c.loadCachedHelpCenter(); }, [&c] { return c.loadHelpCenter(); },
           [&c](HelpIssueReportSubmission submission) {
             return c.handleIssueReport(std::move(submission));
           }},
          opener_, parent);
  }
  // The fallback has an empty title and is named "marlune-page-".
  return placeholderPage(QString(), parent);
}

QWidget* HomePage::placeholderPage(const QString& title, QWidget* parent) {
  auto* page = new QWidget(parent);
  // The title is lowercased with spaces removed, so "Speed Test" names the page
  // "marlune-page-speedtest".
  page->setObjectName(QStringLiteral("marlune-page-") + title.toLower().remove(u' '));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(plainLabel(title, TextRole::headlineSmall, page, {.bold = true}));
  column->addStretch(1);
  return page;
}

void HomePage::syncDashboard() {
  if (!dashboard_) return;
  const HomePageState& c = controller_;
  const HomeState& s = c.state();
  DashboardPageView::Inputs in;
  in.connectionState = c.displayConnectionState();
  in.elapsedSeconds = s.connection.sessionSeconds;
  in.ipText = ui::ipText(s.connection);
  in.protocolLabel = c.liveProtocolLabel();
  in.dnsLabel = c.liveDnsProtectionModeLabel();
  in.dnsFeatures = c.liveDnsFeatureStatuses();
  in.activeServer = c.resolveActiveServer();
  in.tunnelNote = c.tunnelLocationNote();
  in.catalogError = s.servers.catalogError;
  // Auto mode is recognised only by the profile id "auto". autoServerName stays unset when no
  // automatic server is resolved.
  in.isAuto = s.servers.selectedProfileId == QLatin1String("auto");
  in.selectedProfileId = s.servers.selectedProfileId;
  if (const auto autoServer = c.autoSelectedServer()) in.autoServerName = autoServer->displayName();
  in.servers = s.servers.servers;
  in.killSwitch = s.preferences.killSwitch();
  dashboard_->setInputs(std::move(in));
}

void HomePage::syncChooser() {
  // chooser_ is null unless the chooser is the live page, so this returns early on every other
  // page.
  auto* page = static_cast<ServerSelectPage*>(chooser_.data());
  if (!page) return;
  const HomeState& s = controller_.state();
  const auto autoServer = controller_.autoSelectedServer();
  page->setInputs({s.servers.servers, s.servers.selectedProfileId,
                   autoServer ? std::optional<QString>(autoServer->displayName()) : std::nullopt});
}

void HomePage::syncOverlay() {
  const HomeState& state = controller_.state();
  const bool shown = !state.panels.authPanelHidden;
  // There are three cases. When shown and absent, the overlay opens; when shown and present, the
  // panel's mode is refreshed; when hidden and present, it closes. Hidden and absent does nothing.
  if (shown && !overlay_) {
    HomePageState& c = controller_;
    auto* panel =
        new AuthPanel({state.panels.authPanelMode},
                      {[&c](AuthMode mode) { c.setAuthMode(mode); },
                       [&c](AuthSubmission submission) -> QCoro::Task<std::optional<QString>> {
                         return submitAuth(c, std::move(submission));
                       },
                       [&c] { c.dismissAuthPanel(); }},
                      opener_);
    overlay_ = new SignInOverlay(this, television_, panel);
    // On a television the frame's controls become unfocusable, so arrow keys cannot leave the
    // card.
    if (television_) setFrameFocusable(false);
  } else if (shown) {
    overlay_->panel()->setInputs({state.panels.authPanelMode});
  } else if (overlay_) {
    // Copied before deleteLater so the saved focus survives the overlay. The overlay pointer is
    // kept only to pass to restore.
    const FocusReturn returnFocus = overlay_->returnFocus();
    const QWidget* overlay = overlay_;
    overlay_->hide();
    overlay_->deleteLater();
    overlay_ = nullptr;
    // Runs on every device; on a desktop nothing was saved, so nothing changes.
    setFrameFocusable(true);
    // Back where it was; opened with no focus anywhere, to the page's first control.
    if (!returnFocus.restore(this, overlay)) {
      // Used when restore reports that the earlier focus could not be given back.
      if (QWidget* first = firstTabStop(viewport_->page())) first->setFocus(Qt::OtherFocusReason);
    }
  }
}

void HomePage::setFrameFocusable(bool focusable) {
  if (!focusable) {
    savedFocus_.clear();
    // findChildren searches recursively, so every focusable widget under the backdrop is saved
    // with its policy and switched off, from the sidebar buttons to the page's controls. The
    // overlay is not under the backdrop and keeps its focus.
    for (QWidget* w : backdrop_->findChildren<QWidget*>()) {
      if (w->focusPolicy() == Qt::NoFocus) continue;
      savedFocus_.emplace_back(w, w->focusPolicy());
      w->setFocusPolicy(Qt::NoFocus);
    }
    return;
  }
  for (auto& [w, policy] : savedFocus_) {
    // A widget deleted in the meantime, such as a control of a replaced page, is skipped through
    // its null QPointer. Widgets created while focus was off keep their own policy.
    if (w) w->setFocusPolicy(policy);
  }
  savedFocus_.clear();
}

}  // namespace ui
