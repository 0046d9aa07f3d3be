// Renders the location browser with a small sample catalog, as the dashboard column and as the
// full page, light and dark.
#include "gallery_locations.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/api/control_plane/profile_tags.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/locations/server_browser.h"
#include "app/ui/locations/server_select_page.h"
#include "app/ui/locations/server_tile.h"

namespace ui {

namespace {

// Joins a key and a value with a colon, so kRegionSlug and "de-fra" give the key followed by
// ":de-fra".
QString tag(QLatin1String key, const QString& value) { return key + QLatin1Char(':') + value; }

// One row of the sample catalog. When exact is true the row is a single server filed under a
// location: its region repeats a location's id, as "de-fra-1" does with "de-fra".
struct Sample {
  const char* id;
  const char* name;
  const char* code;
  const char* country;
  const char* region;
  const char* group;
  bool exact;
  std::vector<std::pair<const char*, const char*>> categories;  // slug, name
  int latency;
};

// Builds the tag list in a fixed order: the backend tag, then region, country and group, then the
// name tag. Every sample becomes a WireGuard profile that is online with the row's latency.
VpnServer sampleServer(const Sample& s) {
  namespace t = profile_tags;
  const QString name = QString::fromUtf8(s.name);
  QStringList tags = {QString(t::kBackend), tag(t::kRegionSlug, QString::fromUtf8(s.region)),
                      tag(t::kCountryName, QString::fromUtf8(s.country)),
                      tag(t::kGroupName, QString::fromUtf8(s.group))};
  // Exact rows are named as servers and also get the location-kind-server tag. All other rows are
  // named as locations and carry no kind tag.
  tags << (s.exact ? tag(t::kServerName, name) : tag(t::kLocationName, name));
  if (s.exact) tags << tag(t::kLocationKind, QString(t::kLocationKindServer));
  // Each category adds two tags, its slug and its name. Frankfurt, with two categories, therefore
  // ends with four category tags.
  for (const auto& [slug, label] : s.categories) {
    tags << tag(t::kCategorySlug, QString::fromUtf8(slug))
         << tag(t::kCategoryName, QString::fromUtf8(label));
  }
  const QString id = QString::fromUtf8(s.id);
  return VpnServer(VpnProfile(id, name, VpnProtocol::wireGuard, QString::fromUtf8(s.code), name,
                              QString(), QString(), tags, false, {}),
                   s.latency, ServerHealthStatus::online);
}

// Nine locations across three groups, plus five exact servers under Frankfurt, Amsterdam and New
// York, for fourteen entries in all. A fresh vector is built on each call, so every browser gets
// its own copy.
std::vector<VpnServer> sampleCatalog() {
  const Sample samples[] = {
      {"de-fra",
       "Frankfurt",
       "DE",
       "Germany",
       "de-fra",
       "Europe",
       false,
       {{"streaming", "Streaming"}, {"p2p", "P2P"}},
       18},
      {"nl-ams", "Amsterdam", "NL", "Netherlands", "nl-ams", "Europe", false, {{"p2p", "P2P"}}, 22},
      {"fr-par", "Paris", "FR", "France", "fr-par", "Europe", false, {}, 25},
      {"se-sto", "Stockholm", "SE", "Sweden", "se-sto", "Europe", false, {}, 31},
      {"us-nyc",
       "New York",
       "US",
       "United States",
       "us-nyc",
       "Americas",
       false,
       {{"streaming", "Streaming"}},
       84},
      {"us-lax",
       "Los Angeles",
       "US",
       "United States",
       "us-lax",
       "Americas",
       false,
       {{"gaming", "Gaming"}},
       142},
      {"ca-tor", "Toronto", "CA", "Canada", "ca-tor", "Americas", false, {}, 96},
      {"jp-tyo",
       "Tokyo",
       "JP",
       "Japan",
       "jp-tyo",
       "Asia Pacific",
       false,
       {{"gaming", "Gaming"}},
       230},
      {"sg-sin", "Singapore", "SG", "Singapore", "sg-sin", "Asia Pacific", false, {}, 190},
      {"de-fra-1", "Frankfurt #1", "DE", "Germany", "de-fra", "Europe", true, {}, 17},
      {"de-fra-2",
       "Frankfurt #2 (10 Gbit/s)",
       "DE",
       "Germany",
       "de-fra",
       "Europe",
       true,
       {{"p2p", "P2P"}},
       19},
      {"de-fra-3", "Frankfurt #3", "DE", "Germany", "de-fra", "Europe", true, {}, 24},
      {"nl-ams-1", "Amsterdam #1", "NL", "Netherlands", "nl-ams", "Europe", true, {}, 21},
      {"us-nyc-1", "New York #1", "US", "United States", "us-nyc", "Americas", true, {}, 80},
  };
  std::vector<VpnServer> servers;
  // The output keeps the array's order: locations first, then the exact servers.
  for (const Sample& s : samples) servers.push_back(sampleServer(s));
  return servers;
}

// Time that stands still: the reveal's outline, which the browser ends after 900 ms, stays on
// as the running app shows it, however long this machine takes to get to the picture.
class HeldTimers final : public platform::Timers {
 public:
  // The callback is dropped and never run, and the returned handle holds an empty function.
  // Anything a browser schedules on these timers therefore never happens.
  platform::TimerHandle singleShot(std::chrono::milliseconds, std::function<void()>) override {
    return platform::TimerHandle([] {});
  }
  platform::TimerHandle periodic(std::chrono::milliseconds, std::function<void()>) override {
    return platform::TimerHandle([] {});
  }
};

// A muted, medium label placed above each card to name the state shown.
QLabel* caption(const QString& text) {
  return plainLabel(text, TextRole::labelMedium, nullptr, {.muted = true});
}

// The dashboard's right-hand column: a card of the column's width holding the dense browser.
QWidget* column(const QString& label, ServerBrowser::Inputs inputs, platform::Timers& timers,
                const std::function<void(ServerBrowser&)>& prepare) {
  // Lays out the caption over a card of fixed size 380 by 700. prepare runs on the new browser
  // before it is wrapped in the Panel, so it can capture the browser or type into its search
  // field.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(caption(label));
  // The timers passed in reach the browser. Only the reveal column gets the held timers; the
  // others run on the real ones.
  auto* browser = new ServerBrowser(std::move(inputs), {}, timers);
  prepare(*browser);
  auto* card = new Panel(browser, QMargins(16, 16, 16, 16), 22);
  card->setFixedSize(380, 700);
  layout->addWidget(card);
  return box;
}

// Each column shares the title, the full catalog and "Frankfurt"; only the selected id differs
// between columns.
ServerBrowser::Inputs dashboardInputs(QString selectedId) {
  return {QStringLiteral("Locations"),
          sampleCatalog(),
          std::move(selectedId),
          QStringLiteral("Frankfurt"),
          true,
          true};
}

// Fills its whole rect with the theme's page background, so the grabbed picture has no transparent
// gaps around the cards.
class Page : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), colorsOf(this).pageBackground);
  }
};

// Shows the page and processes events, then flushes deferred deletes and processes events again,
// so that widgets removed with deleteLater are gone before the grab. If the file cannot be written
// it returns false and prints nothing.
bool save(QWidget* page, const QString& path) {
  page->show();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  const QPixmap shot = page->grab();
  if (!shot.save(path)) return false;
  std::printf("saved %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
  return true;
}

}  // namespace

bool saveLocationGallery(const QString& outDir, platform::Timers& timers) {
  // Two passes, one per brightness; each pass writes a column picture and a page picture.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString suffix = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    {
      HeldTimers held;
      Page page;
      auto* row = new QHBoxLayout(&page);
      row->setContentsMargins(24, 20, 24, 24);
      row->setSpacing(24);
      row->addWidget(column(QStringLiteral("DASHBOARD COLUMN: an exact server selected"),
                            dashboardInputs(QStringLiteral("de-fra-2")), timers,
                            [](ServerBrowser&) {}));
      // column always calls prepare, so revealed is set once the second column is built and is not
      // null when it is used below.
      ServerBrowser* revealed = nullptr;
      row->addWidget(column(QStringLiteral("after a reveal (outlined), a row hovered"),
                            dashboardInputs(QStringLiteral("nl-ams-1")), held,
                            [&revealed](ServerBrowser& browser) { revealed = &browser; }));
      // Typing "am" into the search field filters the list as a user's typing would. "atlantis" in
      // the next column matches no sample.
      row->addWidget(column(
          QStringLiteral("searching \"am\", Auto selected"),
          dashboardInputs(QStringLiteral("auto")), timers,
          [](ServerBrowser& browser) { browser.searchField()->setText(QStringLiteral("am")); }));
      row->addWidget(column(QStringLiteral("no match"), dashboardInputs(QStringLiteral("auto")),
                            timers, [](ServerBrowser& browser) {
                              browser.searchField()->setText(QStringLiteral("atlantis"));
                            }));
      // The theme is applied after all four columns are in place and before the page is first
      // shown.
      applyTheme(&page, b, false);
      page.show();
      // As in the app: the reveal of a shown list, whose outline fades in on the real clock.
      revealed->revealSelectedServer();
      // Spins the event loop for 400 ms of real time so the outline is partway faded in. The held
      // timers keep the 900 ms end from ever firing.
      QElapsedTimer fade;
      fade.start();
      while (fade.elapsed() < 400) QApplication::processEvents();
      // The Paris row is found by its object name. If no such row exists, no hover is sent and the
      // picture is still saved.
      if (auto* paris =
              page.findChild<ServerTile*>(QStringLiteral("marlune-location-row-fr-par"))) {
        // The local, window and screen positions are all (4, 4). The event is delivered
        // synchronously, before the grab.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(paris, &enter);
      }
      // A failed write returns at once, so no later file is attempted.
      if (!save(&page,
                QDir(outDir).filePath(QStringLiteral("locations-column-%1.png").arg(suffix))))
        return false;
    }
    {
      // The full-page chooser uses the real timers, "nl-ams" as the selected location and
      // "Frankfurt" as the second value.
      Page page;
      auto* layout = new QVBoxLayout(&page);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(new ServerSelectPage(
          {sampleCatalog(), QStringLiteral("nl-ams"), QStringLiteral("Frankfurt")}, {}, timers));
      // The page is sized before the theme is applied and before it is shown and grabbed.
      page.resize(1040, 860);
      applyTheme(&page, b, false);
      if (!save(&page, QDir(outDir).filePath(QStringLiteral("locations-page-%1.png").arg(suffix))))
        return false;
    }
  }
  // Reached only when all four files were written.
  return true;
}

}  // namespace ui
