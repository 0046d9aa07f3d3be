// Holds the location list and fades the reveal outline in and out above it.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace ui::server_view {

class RevealOutline;

class ServerListFocusEffect : public QWidget {
 public:
  ServerListFocusEffect(QWidget* child, QWidget* parent = nullptr);
  void setHighlighted(bool on);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  RevealOutline* outline_;
  QVariantAnimation fade_;
};

}  // namespace ui::server_view
