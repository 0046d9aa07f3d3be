// The question before local app data is cleared.
#pragma once

#include <QWidget>
#include <functional>

namespace ui {

// "Clear local app data?": Cancel answers false, "Clear local data" true.
class ClearLocalDataDialog : public QWidget {
  Q_OBJECT
 public:
  explicit ClearLocalDataDialog(std::function<void(bool confirmed)> onAnswer,
                                QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
};

}  // namespace ui
