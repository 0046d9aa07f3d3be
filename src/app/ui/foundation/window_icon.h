// The window's icon with the connection badge on it: a dot in the corner for "connected" and
// "connecting", none for "clear". The host's badge service tells it the state.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "common/enum_table.h"

namespace ui {

// The badge states as the badge channel names them: a tunnel is up, one is on its way (or
// being checked or rebuilt), or nothing to show.
enum class BadgeState { connected, connecting, clear };

}  // namespace ui

template <>
struct EnumTable<ui::BadgeState> {
  static constexpr std::u16string_view typeName = u"BadgeState";
  static constexpr EnumEntry<ui::BadgeState> entries[] = {
      {ui::BadgeState::connected, u"connected", u""},
      {ui::BadgeState::connecting, u"connecting", u""},
      {ui::BadgeState::clear, u"clear", u""},
  };
};

namespace ui {

inline std::optional<BadgeState> badgeStateFromName(QStringView text) {
  return enumFromName<BadgeState>(text);
}

QPixmap windowIconPixmap(BadgeState state, int size);
QIcon windowIcon(BadgeState state);

// Keeps a window's icon in step with the badge state it is given.
class WindowIconBadge {
 public:
  explicit WindowIconBadge(QWidget* window);
  // Unknown names leave the icon as it is.
  void setState(const QString& state);
  BadgeState state() const { return state_; }

 private:
  QPointer<QWidget> window_;
  BadgeState state_ = BadgeState::clear;
};

}  // namespace ui
