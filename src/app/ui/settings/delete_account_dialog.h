// The account deletion dialog: current password, optional reason and the busy send.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {

class DangerButton;

inline const QString kEnterCurrentPassword = QStringLiteral("Enter your current password.");

// "Delete account?" with the current password and an optional reason. Submitting sends the
// password as typed (it is checked for blanks after trimming) and the reason as typed, and stays
// busy until the answer comes: none closes the dialog, a text is shown in it. Escape does what
// Cancel does, and nothing while the deletion runs.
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;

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
