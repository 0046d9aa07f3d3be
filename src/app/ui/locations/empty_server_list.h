// What the location browser shows when no location matches.
#pragma once

#include <QWidget>

namespace ui::server_view {

class EmptyServerList : public QWidget {
 public:
  explicit EmptyServerList(QWidget* parent = nullptr);
};

}  // namespace ui::server_view
