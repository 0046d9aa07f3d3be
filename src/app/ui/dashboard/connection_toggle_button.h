// The dashboard's round connection button: pulse rings while connected, the face, the turning
// power icon and the focus ring.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QVariantAnimation>
#include <vector>

#include "app/home/home_state_models.h"

namespace ui {

class ToggleFocusRing;

// The round button: pulse rings while connected, the face, the power icon, the focus ring.
class ConnectionToggleButton : public QAbstractButton {
  Q_OBJECT
 public:
  ConnectionToggleButton(bool compact, QWidget* parent = nullptr);
  void setConnectionState(ConnectionStateType state);
  ConnectionStateType connectionState() const { return state_; }
  bool pulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
  // 0 to 1: how far the power icon has turned; it turns forward while connecting and back after.
  qreal turn() const { return turn_; }
  bool turningForward() const {
    return spin_.state() == QAbstractAnimation::Running &&
           spin_.direction() == QAbstractAnimation::Forward;
  }
  bool turningBack() const {
    return spin_.state() == QAbstractAnimation::Running &&
           spin_.direction() == QAbstractAnimation::Backward;
  }
  bool focusRingShown() const { return focused_; }
  int faceDiameter() const;
  // A smaller face for a short window; 0 puts back the size's own.
  void setFaceOverride(int diameter);
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void syncAnimation();
  void autofocus();
  void handleFocusChange(bool focused);
  QRect iconArea() const;
  void paintFace(QPainter& p) const;
  void paintRings(QPainter& p, qreal phase) const;
  QPixmap backdropPicture() const;
  void holdBackdrop(bool hold);

  bool compact_;
  ConnectionStateType state_ = ConnectionStateType::disconnected;
  QVariantAnimation pulse_;
  QVariantAnimation spin_;
  qreal phase_ = 0;
  qreal turn_ = 0;
  bool focused_ = false;
  bool autofocused_ = false;
  // Shown, in a window that is neither hidden nor minimised: the pulse runs only then.
  bool onScreen_ = false;
  QRect pulseArea_;
  int faceOverride_ = 0;
  // The pulse's last frame shown; frames come at most this often.
  int pulseFrame_ = -1;
  QPixmap backdrop_;
  // The rings of each frame of a cycle, drawn the first time that frame is shown.
  std::vector<QPixmap> ringFrames_;
  // The face in front of the rings, the same picture each frame while the pulse runs.
  QPixmap front_;
  bool frontDark_ = false;
  qreal frontTurn_ = 0;
  bool backdropPosted_ = false;
  bool watchingWindow_ = false;
  ToggleFocusRing* focusRing_;
};

}  // namespace ui
