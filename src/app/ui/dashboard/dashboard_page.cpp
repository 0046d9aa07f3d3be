// The dashboard's page: the hero, the cards, the kill switch and the location list laid out,
// and each refreshed only when its inputs change.
#include "app/ui/dashboard/dashboard_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/dashboard/active_server_strip.h"
#include "app/ui/dashboard/connection_glow.h"
#include "app/ui/dashboard/connection_toggle.h"
#include "app/ui/dashboard/connection_toggle_button.h"
#include "app/ui/dashboard/dashboard_parts.h"
#include "app/ui/dashboard/stat_cards.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/setting_toggle_row.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/server_browser.h"

namespace ui {

namespace {

using namespace dashboard;

constexpr int kRightColumnWidth = 292;
constexpr int kColumnGap = 20;
constexpr int kStackGap = 16;
// The tighter arrangement of a short window (the smallest window leaves the page 596 high).
constexpr int kTightFace = 92;
constexpr int kTightStackGap = 8;
constexpr int kTightestPageHeight = 596;
constexpr QMargins kHeroInsets(22, 18, 22, 20);
constexpr QMargins kTightHeroInsets(22, 12, 22, 12);
constexpr int kHeroGap = 16;
constexpr int kTightHeroGap = 8;

StatInputs statInputs(const DashboardPageView::Inputs& in) {
  return {in.connectionState, in.elapsedSeconds, in.ipText,
          in.protocolLabel,   in.dnsLabel,       in.dnsFeatures};
}

bool sameLocations(const DashboardPageView::Inputs& a, const DashboardPageView::Inputs& b) {
  if (a.selectedProfileId != b.selectedProfileId || a.autoServerName != b.autoServerName ||
      a.servers.size() != b.servers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.servers.size(); ++i) {
    const auto& x = a.servers[i];
    const auto& y = b.servers[i];
    // Entries of another catalog are other entries even under the same ids: a location renamed
    // or moved to another region must show so.
    if (!x.sharesProfileWith(y) || x.latencyMs() != y.latencyMs() ||
        x.healthStatus() != y.healthStatus()) {
      return false;
    }
  }
  return true;
}

}  // namespace

DashboardPageView::DashboardPageView(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                                     QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-dashboard"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kColumnGap);

  auto* left = new QVBoxLayout;
  left->setSpacing(kStackGap);

  // The hero: glow and toggle stacked, then the selected location.
  auto* hero = new QWidget;
  auto* heroColumn = new QVBoxLayout(hero);
  heroColumn->setContentsMargins(0, 0, 0, 0);
  heroColumn->setSpacing(kHeroGap);
  auto* stack = new QWidget(hero);
  auto* stackGrid = new QGridLayout(stack);
  stackGrid->setContentsMargins(0, 0, 0, 0);
  glow_ = new ConnectionGlow(stack);
  glow_->setFixedSize(qRound(kCompactFace * 2.1), qRound(kCompactFace * 1.9));
  stackGrid->addWidget(glow_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
  toggle_ = new ConnectionToggle(
      inputs_.connectionState,
      [this] {
        if (callbacks_.onToggleConnection) callbacks_.onToggleConnection();
      },
      inputs_.protocolLabel, true, stack);
  stackGrid->addWidget(toggle_, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
  toggle_->raise();
  heroColumn->addWidget(stack);
  strip_ = new ActiveServerStrip([this] { revealSelectedLocation(); }, hero);
  heroColumn->addWidget(strip_);
  tunnelNote_ = new ElidedLabel(QString(), hero);
  tunnelNote_->setObjectName(QStringLiteral("marlune-dashboard-tunnel-location"));
  tunnelNote_->setFont(textFont(TextRole::bodySmall));
  tunnelNote_->setMuted(true);
  tunnelNote_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  heroColumn->addWidget(tunnelNote_);
  heroPanel_ = new Panel(hero, kHeroInsets, 28);
  auto* heroPanel = heroPanel_;
  heroPanel->setObjectName(QStringLiteral("marlune-connection-hero"));
  left->addWidget(heroPanel);

  stats_ = new StatCards(
      [this] {
        if (callbacks_.onOpenProtocol) callbacks_.onOpenProtocol();
      },
      [this] {
        if (callbacks_.onOpenSettings) callbacks_.onOpenSettings();
      },
      nullptr);
  // Parented by the layout, after the hero: Tab reaches the toggle and strip before the cards.
  left->addWidget(stats_);

  killSwitch_ =
      new SettingToggleRow(QStringLiteral("Kill switch"), inputs_.killSwitch, [this](bool on) {
        if (callbacks_.onKillSwitchChanged) callbacks_.onKillSwitchChanged(on);
      });
  killSwitch_->setObjectName(QStringLiteral("marlune-kill-switch"));
  killSwitch_->toggle()->setObjectName(QStringLiteral("marlune-kill-switch-switch"));
  left->addWidget(new Panel(killSwitch_, QMargins(18, 6, 14, 6), 22));
  left->addStretch(1);
  row->addLayout(left, 1);

  ServerBrowser::Inputs browserInputs;
  browserInputs.title = QStringLiteral("Locations");
  browserInputs.fillHeight = true;
  browserInputs.compact = true;
  locations_ = new ServerBrowser(std::move(browserInputs), {[this](const QString& id) {
                                   if (callbacks_.onSelectServer) callbacks_.onSelectServer(id);
                                 }},
                                 timers);
  auto* right = new Panel(locations_, QMargins(16, 16, 12, 12), 24);
  right->setFixedWidth(kRightColumnWidth);
  right->setMinimumHeight(320);
  row->addWidget(right);

  // The page may be given less than the roomy arrangement needs; resizeEvent then tightens it.
  setMinimumHeight(kTightestPageHeight);
  syncHero();
  syncStats();
  syncLocations();
}

DashboardPageView::~DashboardPageView() = default;

void DashboardPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit();
}

bool DashboardPageView::event(QEvent* event) {
  const bool done = QWidget::event(event);
  // A part that grew at the same size (the "Connected through" line shown) can need the tighter
  // arrangement too; the layout has been redone by now.
  if (event->type() == QEvent::LayoutRequest) fit();
  return done;
}

void DashboardPageView::fit() {
  if (!tight_) roomyHeight_ = layout()->minimumSize().height();
  setTight(height() < roomyHeight_);
}

void DashboardPageView::setTight(bool tight) {
  if (tight == tight_) return;
  tight_ = tight;
  toggle_->button()->setFaceOverride(tight ? kTightFace : 0);
  const int face = tight ? kTightFace : kCompactFace;
  glow_->setFixedSize(qRound(face * 2.1), qRound(face * 1.9));
  stats_->setTight(tight);
  syncHeroSpacing();
  if (auto* row = qobject_cast<QBoxLayout*>(layout())) {
    if (auto* left = qobject_cast<QBoxLayout*>(row->itemAt(0)->layout())) {
      left->setSpacing(tight ? kTightStackGap : kStackGap);
    }
  }
}

void DashboardPageView::syncHero() {
  toggle_->set(inputs_.connectionState, inputs_.protocolLabel);
  glow_->setState(inputs_.connectionState);
  strip_->set(inputs_.activeServer, inputs_.isAuto, inputs_.catalogError);
  tunnelNote_->setText(inputs_.tunnelNote.value_or(QString()));
  const bool noteShown = inputs_.tunnelNote.has_value();
  // The roomy arrangement's height was measured with the line as it was; while tight it is not
  // measured again, so the line's own room is added or given back.
  if (tight_ && noteShown != !tunnelNote_->isHidden()) {
    roomyHeight_ += noteShown ? noteRoom() : -noteRoom();
  }
  tunnelNote_->setVisible(noteShown);
  syncHeroSpacing();
}

// While the line shows, the hero closes its gaps and insets up as the tight arrangement does,
// so the line takes next to no height of its own and the window's size, not the line, decides
// the arrangement.
void DashboardPageView::syncHeroSpacing() {
  const bool close = tight_ || !tunnelNote_->isHidden();
  heroPanel_->setInsets(close ? kTightHeroInsets : kHeroInsets);
  static_cast<QBoxLayout*>(heroPanel_->child()->layout())
      ->setSpacing(close ? kTightHeroGap : kHeroGap);
}

// What the line adds to the roomy arrangement's height: itself and a second close gap, less
// what the closer gap and insets give back.
int DashboardPageView::noteRoom() const {
  return tunnelNote_->sizeHint().height() + 2 * kTightHeroGap - kHeroGap +
         kTightHeroInsets.top() + kTightHeroInsets.bottom() - kHeroInsets.top() -
         kHeroInsets.bottom();
}

void DashboardPageView::syncStats() { stats_->set(statItems(statInputs(inputs_))); }

void DashboardPageView::syncLocations() {
  const ServerBrowser::Inputs& shown = locations_->inputs();
  // Field by field: a copy of the browser's inputs would copy the old list only to replace it.
  ServerBrowser::Inputs in;
  in.title = shown.title;
  in.fillHeight = shown.fillHeight;
  in.compact = shown.compact;
  in.servers = inputs_.servers;
  in.selectedId = inputs_.selectedProfileId;
  in.autoServerName = inputs_.autoServerName;
  locations_->setInputs(std::move(in));
}

void DashboardPageView::setInputs(Inputs inputs) {
  const Inputs old = std::exchange(inputs_, std::move(inputs));
  const bool heroChanged =
      old.connectionState != inputs_.connectionState ||
      old.protocolLabel != inputs_.protocolLabel || old.isAuto != inputs_.isAuto ||
      old.activeServer.has_value() != inputs_.activeServer.has_value() ||
      old.catalogError != inputs_.catalogError || old.tunnelNote != inputs_.tunnelNote ||
      (old.activeServer &&
       (!old.activeServer->sharesProfileWith(*inputs_.activeServer) ||
        old.activeServer->latencyLabel() != inputs_.activeServer->latencyLabel()));
  if (heroChanged) syncHero();
  syncStats();
  // Against the switch itself: a refused flip comes back as the old value.
  if (killSwitch_->toggle()->isChecked() != inputs_.killSwitch) {
    killSwitch_->setValue(inputs_.killSwitch);
  }
  if (!sameLocations(old, inputs_)) syncLocations();
}

void DashboardPageView::setElapsedSeconds(int seconds) {
  if (seconds == inputs_.elapsedSeconds) return;
  inputs_.elapsedSeconds = seconds;
  stats_->setItem(StatCard::time, statItem(StatCard::time, statInputs(inputs_)));
}

void DashboardPageView::revealSelectedLocation() {
  ++revealRequests_;
  if (locations_) locations_->revealSelectedServer();
}

}  // namespace ui
