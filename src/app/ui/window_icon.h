// The window's icon with the connection badge on it: a dot in the corner for "connected" and
// "connecting", none for "clear". The host's badge service tells it the state.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {

// The badge states as the badge channel names them.
enum class BadgeState { connected, connecting, clear };

QString name(BadgeState state);
std::optional<BadgeState> badgeStateFromName(const QString& name);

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
