// The list part of the location browser: the sections and rows built only where they are in
// view. Used by the browser alone; the bodies are in server_list_view.cpp.
#pragma once

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <map>
#include <memory>

#include "app/ui/foundation/kit.h"
#include "app/ui/locations/server_location_groups.h"
#include "app/ui/locations/server_tile.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui::server_view {

// What the browser hands to the list on each build.
struct ListModel {
  std::vector<ServerLocationGroup> rows;
  QStringList expandedKeys;
  bool filtering = false;
  QString selectedId;
};

// The sections and rows, laid out by their fixed heights; widgets exist only for what is in
// view (and a screen's worth around it).
class ServerListView : public QScrollArea {
 public:
  struct Callbacks {
    std::function<void(const ServerLocationGroup& row, bool expanded)> onRowTap;
    std::function<void(const QString& id)> onExactTap;
    std::function<void(const QString& key)> onToggle;
  };
  ServerListView(bool compact, bool fillHeight, Callbacks callbacks, QWidget* parent = nullptr);
  ~ServerListView() override;

  void setModel(ListModel model);

  // Animates the nested servers of `key` towards shown (1) or hidden (0).
  void animateExpansion(const QString& key, bool expanding);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, fillHeight_ ? 120 : 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  enum class Kind { heading, row, nested };
  struct Item {
    Kind kind;
    int row;  // index into model_.rows; for headings the section's first row
    int y = 0;
    int height = 0;
  };

  // The exact servers of one row, stacked at their full heights; the box's own height cuts
  // them off while it folds or unfolds.
  class NestedServers : public QWidget {
   public:
    NestedServers(int indent, int spacing, QWidget* parent)
        : QWidget(parent), indent_(indent), spacing_(spacing) {}

   protected:
    void resizeEvent(QResizeEvent*) override {
      int y = spacing_ / 2;
      for (QObject* child : children()) {
        auto* tile = qobject_cast<ServerTile*>(child);
        if (!tile) continue;
        tile->setGeometry(indent_, y, width() - indent_, tile->height());
        y += tile->height() + spacing_;
      }
    }

   private:
    int indent_;
    int spacing_;
  };

  class Canvas : public QWidget {
   public:
    explicit Canvas(ServerListView* list) : list_(list) {}

   protected:
    void resizeEvent(QResizeEvent*) override { list_->place(); }

   private:
    ServerListView* list_;
  };

  // A thin rounded bar beside the rows instead of the platform's arrows and trough.
  void styleScrollBar();
  bool shownExpanded(const ServerLocationGroup& row) const;

  qreal expansion(const ServerLocationGroup& row) const;
  int nestedFullHeight(const ServerLocationGroup& row) const;

  // Sections in the order of their first rows; rows keep their order inside a section.
  void buildItems();

  // Positions every item for the current expansions and builds what is in view.
  void place();
  void materialize();

  QWidget* create(const Item& item);
  void followFocus(QWidget* now);
  void orderTabStops();
  static void drop(QWidget* w);

  void dropAll();

  bool compact_;
  bool fillHeight_;
  Callbacks callbacks_;
  Canvas* canvas_;
  ListModel model_;
  std::vector<Item> items_;
  std::map<int, QWidget*> widgets_;  // by item index
  std::map<QString, std::unique_ptr<QVariantAnimation>> animations_;
  int contentHeight_ = -1;
  QMetaObject::Connection focusWatch_;
};

}  // namespace ui::server_view
