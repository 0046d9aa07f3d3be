// The settings page's protocol button: the chosen protocol, its tier pill and a down arrow.
#pragma once

#include <QPushButton>
#include <QString>
#include <optional>

namespace ui {

// The button content for `label` and an optional tier pill, then a down arrow.
class ProtocolPreferenceButton : public QPushButton {
  Q_OBJECT
 public:
  ProtocolPreferenceButton(const QString& label, const std::optional<QString>& badge,
                           QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  const std::optional<QString>& badge() const { return badge_; }
  QSize sizeHint() const override;

 private:
  QString label_;
  std::optional<QString> badge_;
};

}  // namespace ui
