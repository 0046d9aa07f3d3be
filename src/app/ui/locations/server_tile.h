// One row of the location list: a location or an exact server.
#pragma once

#include <functional>

#include "app/home/home_state_models.h"
#include "app/ui/foundation/choice_button.h"

namespace ui {

class ExactServerToggle;

// One location or exact server: flag, name (with a check when selected), muted subtitle and an
// optional pill at the end. Checked is the selection, so assistive technology reads which row is
// chosen.
class ServerTile : public ChoiceButton {
  Q_OBJECT
 public:
  ServerTile(const VpnServer& server, bool selected, std::function<void()> onTap, bool compact,
             ExactServerToggle* trailing = nullptr, QWidget* parent = nullptr);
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

  bool compact_;
  bool hovered_ = false;
  ExactServerToggle* trailing_;
};

}  // namespace ui
