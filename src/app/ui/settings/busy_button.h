// A button that shows a progress ring and a busy text while its work runs.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

#include "app/ui/foundation/theme.h"

namespace ui {

class Spinner;

// A button that can show a 16-pixel ring and a busy text instead of its icon (if any) and text;
// disabled while busy.
class BusyButton : public QPushButton {
  Q_OBJECT
 public:
  // `variant` is outlined or danger; an empty `icon` shows none while idle.
  BusyButton(ButtonVariant variant, const QString& icon, const QString& text,
             QWidget* parent = nullptr);
  // Busy: the ring and `busyText`, disabled. Idle: the icon and the text, enabled.
  void setBusy(bool busy, const QString& busyText = {});
  bool busy() const { return busy_; }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor ink() const;
  void refreshIcon();
  void placeSpinner();
  ButtonVariant variant_;
  QString iconName_;
  QString idleText_;
  Spinner* spinner_;
  bool busy_ = false;
};

}  // namespace ui
