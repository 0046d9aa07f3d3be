// A settings line: a title, a muted subtitle and a control beside them or, narrow, under them.
#pragma once

#include <QWidget>

namespace ui {

// Side by side from this width up: title and subtitle on the left, the control on the right.
constexpr int kSettingsRowWideWidth = 560;

// A settings line with a title, a muted subtitle and a control. Narrower than 560 the control
// goes under the texts, aligned left.
class SettingsRow : public QWidget {
  Q_OBJECT
 public:
  SettingsRow(const QString& title, const QString& subtitle, QWidget* trailing,
              QWidget* parent = nullptr);
  QWidget* trailing() const { return trailing_; }
  // True when the control shares the title's line at the current width.
  bool sideBySide() const;

 private:
  QWidget* trailing_;
};

}  // namespace ui
