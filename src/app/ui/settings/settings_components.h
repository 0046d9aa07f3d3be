// The settings page's own pieces: the tap countdown of the hidden reset, the protocol button,
// the clear-data dialog and the delete-account dialog. They keep only view state; what they
// change goes out through the callbacks they are given.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/foundation/theme.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace ui {

class Spinner;

// Taps on the page title that unlock the hidden reset section.
constexpr int kHiddenResetUnlockTaps = 7;
// The countdown starts this many taps before the unlock.
constexpr int kHiddenResetCountdownTaps = 5;

inline const QString kHiddenResetUnlocked = QStringLiteral("Hidden reset tools unlocked.");
inline const QString kLocalDataCleared =
    QStringLiteral("Local app data cleared. Fresh guest mode is starting.");
inline const QString kEnterCurrentPassword = QStringLiteral("Enter your current password.");

// What the tap that brings the count to `taps` shows: the countdown ("3 more taps to unlock
// reset tools.") for the last five before the unlock, the unlock text at the unlock, else none.
std::optional<QString> hiddenResetTapMessage(int taps);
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

// A filled button in the error colours that can show a 16-pixel ring and a busy text instead of
// its icon and text.
class DangerButton : public BusyButton {
  Q_OBJECT
 public:
  DangerButton(const QString& icon, const QString& text, QWidget* parent = nullptr)
      : BusyButton(ButtonVariant::danger, icon, text, parent) {}
  QSize sizeHint() const override;
};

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

// "Delete account?" with the current password and an optional reason. Submitting sends the
// password as typed (it is checked for blanks after trimming) and the reason as typed, and stays
// busy until the answer comes: none closes the dialog, a text is shown in it.
class DeleteAccountDialog : public QWidget {
  Q_OBJECT
 public:
  using Submit =
      std::function<QCoro::Task<std::optional<QString>>(QString password, QString reason)>;
  DeleteAccountDialog(Submit onDeleteAccount, std::function<void()> onDeleted,
                      std::function<void()> onCancel, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  bool busy() const { return busy_; }
  // The error shown, empty when none.
  QString error() const;
  QLineEdit* passwordField() const { return password_; }

  // Checks the password and, when it is not blank, sends the deletion.
  QCoro::Task<> submit();

 private:
  void setBusy(bool busy);
  void setError(const QString& text);

  Submit onDeleteAccount_;
  std::function<void()> onDeleted_;
  QLineEdit* password_;
  QPlainTextEdit* reason_;
  QLabel* error_;
  QPushButton* cancel_;
  DangerButton* delete_;
  bool busy_ = false;
};

}  // namespace ui
