// Turns the controller's flat server list into what the location browser shows: rows with the
// exact servers folded under their region, the category and search filter over those rows, and
// the category chips. Pure functions of values; the browser runs them again on every build.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/home/home_state_models.h"

namespace ui {

// One row of the location list: its own entry (a location, or an exact server standing alone),
// the exact servers folded under it in list order, and the key that identifies it for folding:
// "slug:<region slug>", else "id:<region id>", else "profile:<profile id>".
class ServerLocationGroup {
 public:
  ServerLocationGroup(VpnServer server, std::vector<VpnServer> exactServers, QString key);

  const VpnServer& server() const { return server_; }
  const std::vector<VpnServer>& exactServers() const { return shared_->exactServers; }
  const QString& key() const { return key_; }

  // What a search looks in, lower-cased: of the row's own server, or of exact server `index`.
  // Made when a search first asks and kept for the row and its copies, so typing into the
  // search of a large catalog scans texts instead of building them per keystroke.
  const QString& searchText() const;
  const QString& exactSearchText(std::size_t index) const;

 private:
  struct Shared {
    std::vector<VpnServer> exactServers;
    mutable QString ownText;
    mutable std::vector<QString> exactTexts;  // empty until asked for
  };
  VpnServer server_;
  // Shared by the copies a filter keeps whole, so keeping a row does not copy its servers.
  std::shared_ptr<const Shared> shared_;
  QString key_;
};

// The name, city, country, group and subtitle joined by blanks, lower-cased.
QString serverSearchText(const VpnServer& server);

// A category chip: the slug that filters and the caption shown.
struct ServerCategoryFilter {
  QString slug;
  QString label;
  bool operator==(const ServerCategoryFilter&) const = default;
};

// Location entries first, in list order, each a row (two with one key both show; exact servers
// join the first). Then each exact server joins the row of its region, once per profile id, or
// stands alone after the location rows when its region has no location entry.
std::vector<ServerLocationGroup> groupServersByLocation(const std::vector<VpnServer>& servers);

// The grouping and the category chips of a server list as positions in it, made in one pass
// over its servers' tags. It reads only the profiles, so it holds for any list whose entries
// share their profiles with it in the same order (a change of health or latency).
struct ServerLocationPlan {
  struct Row {
    std::size_t server;  // the row's own entry
    std::vector<std::size_t> exactServers;
    QString key;
  };
  std::vector<Row> rows;
  std::vector<ServerCategoryFilter> categories;  // as serverCategories gives them
};
ServerLocationPlan planServerLocations(const std::vector<VpnServer>& servers);
// The rows of `plan` with the entries of `servers`, the list it was made of or one sharing its
// profiles.
std::vector<ServerLocationGroup> groupsOfPlan(const ServerLocationPlan& plan,
                                              const std::vector<VpnServer>& servers);

// Keeps the rows whose own entry matches whole; of the others only the matching exact servers,
// dropping a row left with none. A category matches a slug exactly; the query, trimmed and
// lower-cased, is a substring of the lower-cased name, city, country, group and subtitle.
std::vector<ServerLocationGroup> filterServerLocationGroups(
    const std::vector<ServerLocationGroup>& rows, const std::optional<QString>& category,
    const QString& query);

// Every category slug once, labelled by the first server's name for it (else the slug), sorted
// by label in UTF-16 code-unit order.
std::vector<ServerCategoryFilter> serverCategories(const std::vector<VpnServer>& servers);

}  // namespace ui
