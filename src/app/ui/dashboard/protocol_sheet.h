// The protocol bottom sheet: the Auto row and one row per protocol, each tap an answer. It
// keeps only the rows it opened with.
#pragma once

#include <QWidget>
#include <functional>

#include "app/home/protocol_prompt.h"

namespace ui {

// Title, subtitle, the Auto row and one row per option; a tap answers "auto" or the key.
class ProtocolSheet : public QWidget {
  Q_OBJECT
 public:
  ProtocolSheet(const home::ProtocolSheetRequest& request,
                std::function<void(const QString& key)> onPick, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 private:
  QWidget* header_;
  QWidget* list_;
  QWidget* footer_;
};

}  // namespace ui
