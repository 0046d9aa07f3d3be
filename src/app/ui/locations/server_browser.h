// The location browser: header with the row count, search field, category chips, the Auto row
// and the locations in sections, each able to unfold its exact servers. One class serves the
// dashboard's column (dense, filling its height) and the full-page chooser. It keeps only view
// state; the servers, the selection and the Auto pick come in as values and choices go out
// through callbacks.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/home/home_state_models.h"
#include "app/ui/locations/server_location_groups.h"
#include "platform/clock.h"

class QAction;
class QLabel;
class QLineEdit;

namespace ui {

namespace server_view {
class AutoLocationTile;
class EmptyServerList;
class ServerCategoryStrip;
class ServerListFocusEffect;
class ServerListView;
}  // namespace server_view

class ServerBrowser : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QString title;                          // "Locations"
    std::vector<VpnServer> servers;         // the controller's list, in its order
    QString selectedId;                     // "auto", a profile id, or empty
    std::optional<QString> autoServerName;  // the server Auto uses now
    bool fillHeight = false;  // true: the list takes the remaining height; else at most 440
    bool compact = false;     // dense: smaller gaps, field and flags
  };
  struct Callbacks {
    // A profile id or "auto". Runs from the event loop after the tap, so the owner may rebuild,
    // hide or replace the browser from it (a replaced one is deleted with deleteLater).
    std::function<void(const QString& id)> onSelect;
  };

  ServerBrowser(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                QWidget* parent = nullptr);
  ~ServerBrowser() override;

  // New inputs from the owner. A new list of profile ids resets the search and the category;
  // new latencies or health alone keep them.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // Clears the search and category, unfolds the selected exact server's row and outlines the
  // list for a moment. Nothing happens for "auto" or an id not in the list.
  void revealSelectedServer();

  // View state.
  const QString& query() const { return query_; }
  const std::optional<QString>& category() const { return category_; }
  bool highlighted() const { return highlighted_; }
  const QStringList& expandedKeys() const { return expandedKeys_; }
  QLineEdit* searchField() const { return search_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void setQuery(const QString& text);
  void setCategory(std::optional<QString> slug);
  void clearSearchAndCategory();
  void syncExpandedLocations();
  // Unfolds every row whose exact servers include `id`.
  void unfoldRowsHolding(const QString& id);
  void toggleExpanded(const QString& key);
  void selectRow(const ServerLocationGroup& row, bool expanded);
  void select(const QString& id);
  // Rebuilds what depends on the inputs and view state; the search field is left alone, so it
  // keeps its focus and cursor.
  void rebuild();
  std::optional<QString> effectiveCategory() const;

  Inputs inputs_;
  Callbacks callbacks_;
  platform::Timers& timers_;
  ServerLocationPlan plan_;                  // of the current servers' profiles
  std::vector<ServerLocationGroup> groups_;  // of the current servers, unfiltered

  QString query_;
  std::optional<QString> category_;
  bool highlighted_ = false;
  platform::TimerHandle revealTimer_;
  QStringList expandedKeys_;  // in the order rows were unfolded

  QLabel* title_;
  QLabel* count_;
  QLineEdit* search_;
  QAction* searchIcon_;
  server_view::ServerCategoryStrip* chips_;
  server_view::AutoLocationTile* auto_;
  server_view::ServerListFocusEffect* focus_;
  server_view::ServerListView* list_;
  server_view::EmptyServerList* empty_;
};

}  // namespace ui
