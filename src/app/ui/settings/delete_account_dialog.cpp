// The delete-account dialog's fields, its checks and the wait for the answer.
#include "app/ui/settings/delete_account_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/settings/danger_button.h"
#include "app/ui/settings/settings_dialog_parts.h"
#include "platform/async.h"

namespace ui {

using namespace settings_dialog;

namespace {

// The reason field is held between these line counts by fixed minimum and maximum heights. With a
// 17-pixel line spacing it spans 60 to 77 pixels.
constexpr int kReasonMinLines = 2;
constexpr int kReasonMaxLines = 3;

}  // namespace

// Only the submit and deleted callbacks are stored; onCancel lives solely in the Cancel button's
// lambda.
DeleteAccountDialog::DeleteAccountDialog(Submit onDeleteAccount, std::function<void()> onDeleted,
                                         std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent),
      onDeleteAccount_(std::move(onDeleteAccount)),
      onDeleted_(std::move(onDeleted)) {
  setObjectName(QStringLiteral("marlune-delete-account-dialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(dialogTitle(QStringLiteral("Delete account?"), this));
  auto* body = plainLabel(
      QStringLiteral("This permanently deletes your MarluneVPN account, revokes app access, and "
                     "returns this install to fresh guest mode."),
      TextRole::bodyMedium, this, {.wrap = true});
  body->setProperty("muted", true);
  column->addWidget(body);
  column->addSpacing(4);

  column->addWidget(
      plainLabel(QStringLiteral("Current password"), TextRole::labelLarge, this, {.wrap = true}));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("marlune-delete-password"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
  // These hints ask input methods to hide the text and offer no predictions, on top of the masked
  // echo.
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                 Qt::ImhNoPredictiveText);
  password_->setAccessibleName(QStringLiteral("Current password"));
  column->addWidget(password_);
  // Return submits the password. The busy check here and the one at the top of submit both keep a
  // second request from starting while one is running.
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) platform::fireAndForget(submit());
  });

  column->addWidget(
      plainLabel(QStringLiteral("Reason (optional)"), TextRole::labelLarge, this, {.wrap = true}));
  reason_ = new QPlainTextEdit(this);
  reason_->setObjectName(QStringLiteral("marlune-delete-reason"));
  reason_->setAccessibleName(QStringLiteral("Reason (optional)"));
  // Tab moves focus onward instead of typing a tab character, so the keyboard can reach the
  // buttons from this field.
  reason_->setTabChangesFocus(true);
  const int line = QFontMetrics(reason_->font()).lineSpacing();
  // Two to three lines of text inside the field's 12-pixel padding and its border.
  reason_->setMinimumHeight(line * kReasonMinLines + 26);
  reason_->setMaximumHeight(line * kReasonMaxLines + 26);
  column->addWidget(reason_);

  // The error line starts empty and hidden. setError is the only place that shows it, in bold and
  // in the theme's error colour.
  error_ = plainLabel(QString(), TextRole::bodyMedium, this, {.wrap = true});
  QFont ef = error_->font();
  ef.setWeight(QFont::Bold);
  error_->setFont(ef);
  error_->setObjectName(QStringLiteral("marlune-delete-error"));
  error_->hide();
  column->addWidget(error_);

  column->addSpacing(6);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  actions->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("marlune-delete-cancel"));
  setButtonVariant(cancel_, ButtonVariant::text);
  delete_ =
      new DangerButton(QStringLiteral("delete_forever"), QStringLiteral("Delete account"), this);
  delete_->setObjectName(QStringLiteral("marlune-delete-confirm"));
  // A null onCancel makes Cancel do nothing.
  connect(cancel_, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
    if (onCancel) onCancel();
  });
  // While busy this button is disabled, and submit returns at once anyway.
  connect(delete_, &QPushButton::clicked, this, [this] { platform::fireAndForget(submit()); });
  actions->addWidget(cancel_);
  actions->addWidget(delete_);
  column->addLayout(actions);
}

QSize DeleteAccountDialog::sizeHint() const {
  return {kDialogContentWidth, heightForWidth(kDialogContentWidth)};
}

int DeleteAccountDialog::heightForWidth(int width) const { return heightFor(this, width); }

// A hidden label reports no error even if it still holds text.
QString DeleteAccountDialog::error() const {
  return error_->isHidden() ? QString() : error_->text();
}

void DeleteAccountDialog::keyPressEvent(QKeyEvent* event) {
  // The overlay keeps clicks outside from closing the dialog, so Escape is handled here.
  if (event->key() == Qt::Key_Escape && cancel_->isEnabled()) {
    // Cancel is disabled while busy, so Escape cannot cancel during a request. click() runs the
    // same onCancel path as a mouse click.
    cancel_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Locks every input and Cancel, while the delete button shows its ring and the busy text in place
// of its icon and label.
void DeleteAccountDialog::setBusy(bool busy) {
  busy_ = busy;
  password_->setEnabled(!busy);
  reason_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  delete_->setBusy(busy, QStringLiteral("Deleting..."));
}

void DeleteAccountDialog::setError(const QString& text) {
  error_->setText(text);
  // The colour is read from the current theme on each call, so a later error picks up a theme
  // change.
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(colorsOf(this).error.name()));
  error_->setVisible(!text.isEmpty());
  // The overlay sizes the dialog from its hint.
  updateGeometry();
  if (parentWidget()) parentWidget()->updateGeometry();
}

// Checks the password, then waits on onDeleteAccount_, which yields no value on success or an
// error text on refusal.
QCoro::Task<> DeleteAccountDialog::submit() {
  if (busy_) co_return;
  // Blank passwords are refused, but the password goes out exactly as typed: sign-in sends it
  // unchanged, so a trimmed copy could never match an account whose password has outer spaces.
  const QString password = password_->text();
  if (password.trimmed().isEmpty()) {
    setError(kEnterCurrentPassword);
    co_return;
  }
  setBusy(true);
  setError(QString());
  // The dialog can be destroyed while the call is pending, so self is checked after the await
  // before any member is touched.
  QPointer<DeleteAccountDialog> self(this);
  // This local copy of the callable stays alive in the coroutine frame even if the dialog and its
  // member go away during the wait.
  const auto call = onDeleteAccount_;
  const std::optional<QString> answer = co_await call(password, reason_->toPlainText());
  if (!self) co_return;
  if (!answer) {
    // On success the dialog stays busy and disabled; the only follow-up is onDeleted_.
    if (onDeleted_) onDeleted_();
    co_return;
  }
  // On refusal the inputs are unlocked before the message is shown.
  setBusy(false);
  setError(*answer);
  // The busy state took focus from the field; the refused password is the one to correct.
  password_->setFocus(Qt::OtherFocusReason);
  password_->selectAll();
}

}  // namespace ui
