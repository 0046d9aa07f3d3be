// The location browser: header with the row count, search field, category chips, the Auto row
// and the locations in sections, each able to unfold its exact servers. One class serves the
// dashboard's column (dense, filling its height) and the full-page chooser. It keeps only view
// state; the servers, the selection and the Auto pick come in as values and choices go out
// through callbacks.
#pragma once

#include <QAbstractButton>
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
class QToolButton;

namespace ui {

class ElidedLabel;
class ServerCategoryStrip;
class AutoLocationTile;
namespace server_view {
class ServerListFocusEffect;
class ServerListView;
}  // namespace server_view

// The "<n> servers" pill at the end of a location row; it folds and unfolds, never selects.
class ExactServerToggle : public QAbstractButton {
  Q_OBJECT
 public:
  ExactServerToggle(int count, bool expanded, std::function<void()> onTap, bool compact,
                    QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool expanded_;
  bool compact_;
};

// One location or exact server: flag, name (with a check when selected), muted subtitle and an
// optional pill at the end.
class ServerTile : public QAbstractButton {
  Q_OBJECT
 public:
  ServerTile(const VpnServer& server, bool selected, std::function<void()> onTap, bool compact,
             ExactServerToggle* trailing = nullptr, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  bool hovered() const { return hovered_; }
  ExactServerToggle* trailing() const { return trailing_; }
  QSize sizeHint() const override;
  // The row's height, fixed so long lists can be laid out without building every row.
  static int heightFor(bool compact);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void setHovered(bool hovered);

  bool selected_;
  bool compact_;
  bool hovered_ = false;
  ExactServerToggle* trailing_;
};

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
  std::vector<ServerLocationGroup> groups_;  // of the current servers, unfiltered
  std::vector<ServerCategoryFilter> categories_;

  QString query_;
  std::optional<QString> category_;
  bool highlighted_ = false;
  platform::TimerHandle revealTimer_;
  QStringList expandedKeys_;  // in the order rows were unfolded

  QLabel* title_;
  QLabel* count_;
  QLineEdit* search_;
  QAction* searchIcon_;
  ServerCategoryStrip* chips_;
  AutoLocationTile* auto_;
  server_view::ServerListFocusEffect* focus_;
  server_view::ServerListView* list_;
  QWidget* empty_;
};

// The full-page chooser: back arrow, "Choose a location", and the browser on a card, at most
// 720 wide. A choice selects and then closes the page.
class ServerSelectPage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<VpnServer> servers;
    QString selectedId;
    std::optional<QString> autoServerName;
  };
  struct Callbacks {
    std::function<void(const QString& id)> onSelect;
    std::function<void()> onClose;
  };

  ServerSelectPage(Inputs inputs, Callbacks callbacks, platform::Timers& timers,
                   QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  ServerBrowser* browser() const { return browser_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static ServerBrowser::Inputs browserInputs(Inputs inputs);
  void restyleBack();
  Callbacks callbacks_;
  ServerBrowser* browser_;
  QToolButton* back_;
};

}  // namespace ui
