/*
 * Builds the settings page's shared controls: the protocol dropdown button, a push button that
 * trades its icon for a spinning ring while busy, a confirm button sized for its busy text, and
 * the dialogs for clearing local data and deleting the account, plus the text for the hidden reset
 * tap count. Both dialogs hold their content to a 460-pixel width and report the height their
 * layout needs there, for the overlay that sizes them. In the delete dialog, submit refuses a
 * blank password, turns the dialog busy through setBusy and awaits the injected deletion call. It
 * then either runs the deleted callback or shows the returned text with focus back on the
 * password.
 */
#include "app/ui/settings/settings_components.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/access_tier_badge.h"
#include "app/ui/foundation/theme.h"
#include "platform/async.h"

namespace ui {

namespace {

// Dialog content is held to this width.
constexpr int kDialogContentWidth = 460;
constexpr int kButtonIcon = 18;
// The 16-pixel ring sits inside the 18-pixel icon slot, one pixel in from each side.
constexpr int kBusyRing = 16;
constexpr int kReasonMinLines = 2;
// The reason field grows from two lines to three, then scrolls.
constexpr int kReasonMaxLines = 3;

// Keeps the font plainLabel gave the title and raises only its weight.
QLabel* dialogTitle(const QString& text, QWidget* parent) {
  auto* title = plainLabel(text, TextRole::titleLarge, parent, {.wrap = true});
  QFont f = title->font();
  f.setWeight(QFont::Bold);
  title->setFont(f);
  return title;
}

// An icon drawn in a colour looked up at paint time, so it follows the theme.
class PaintedIcon : public QWidget {
 public:
  PaintedIcon(const QString& name, int size, std::function<QColor(const QWidget*)> color,
              QWidget* parent)
      : QWidget(parent), name_(name), color_(std::move(color)) {
    // The square size is also the area the icon is drawn into.
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(rect()), name_, color_(this));
  }

 private:
  QString name_;
  std::function<QColor(const QWidget*)> color_;
};

// Wrapping content reports its height for the given width; other layouts fall back to their hint.
// The widget must have a layout.
int heightFor(const QWidget* w, int width) {
  return w->layout()->hasHeightForWidth() ? w->layout()->heightForWidth(width)
                                          : w->layout()->sizeHint().height();
}

}  // namespace

// No text until the remaining taps are at most kHiddenResetCountdownTaps, then a countdown; at or
// past kHiddenResetUnlockTaps it is the unlocked message.
std::optional<QString> hiddenResetTapMessage(int taps) {
  const int remaining = kHiddenResetUnlockTaps - taps;
  if (remaining <= 0) return kHiddenResetUnlocked;
  if (remaining <= kHiddenResetCountdownTaps) {
    return QString::number(remaining) + QStringLiteral(" more taps to unlock reset tools.");
  }
  return std::nullopt;
}

// --- ProtocolPreferenceButton ---

ProtocolPreferenceButton::ProtocolPreferenceButton(const QString& label,
                                                   const std::optional<QString>& badge,
                                                   QWidget* parent)
    : QPushButton(parent), label_(label), badge_(badge) {
  setButtonVariant(this, ButtonVariant::outlined);
  setStyleSheet(QStringLiteral("QPushButton { border-radius: 14px; padding: 0px; }"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  auto* row = new QHBoxLayout(this);
  // The stylesheet zeroes the button's padding, so these margins alone place the content.
  row->setContentsMargins(16, 8, 12, 8);
  row->setSpacing(8);
  auto* text = new ElidedLabel(label, this);
  QFont f = textFont(TextRole::labelLarge);
  f.setWeight(QFont::DemiBold);
  text->setFont(f);
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The label takes all spare width and elides when the button is narrow.
  row->addWidget(text, 1);
  if (badge) {
    auto* pill = new AccessTierBadge(*badge, this);
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(pill);
  }
  row->addWidget(new PaintedIcon(
      QStringLiteral("expand_more"), 20, [](const QWidget* w) { return colorsOf(w).text; }, this));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ProtocolPreferenceButton::sizeHint() const {
  // Long labels are cut rather than widening the row without end.
  const QSize content = layout()->sizeHint();
  // A 200 by 32 content gives 200 by 40; a 400 by 44 one gives 280 by 44.
  return {qMin(content.width(), 280), qMax(content.height(), 40)};
}

// --- BusyButton ---

BusyButton::BusyButton(ButtonVariant variant, const QString& icon, const QString& text,
                       QWidget* parent)
    : QPushButton(text, parent),
      variant_(variant),
      iconName_(icon),
      idleText_(text),
      spinner_(new Spinner(kBusyRing, 2, this)) {
  setButtonVariant(this, variant);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(kButtonIcon, kButtonIcon));
  // Hidden until setBusy shows it; refreshIcon then sets the idle icon in the variant's ink.
  spinner_->hide();
  refreshIcon();
}

void BusyButton::setBusy(bool busy, const QString& busyText) {
  busy_ = busy;
  // Disabled while busy, so a second click cannot start another run.
  setEnabled(!busy);
  setText(busy ? busyText : idleText_);
  refreshIcon();
  spinner_->setColor(ink());
  spinner_->setVisible(busy);
  // Placed again because the busy text has a different width from the idle one.
  placeSpinner();
}

QColor BusyButton::ink() const {
  const ColorTable& t = colorsOf(this);
  // Danger buttons take the onError colour; every other variant takes the primary one.
  return variant_ == ButtonVariant::danger ? t.onError : t.primary;
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // The ring's place depends on the width, so it moves with every resize.
  placeSpinner();
}

void BusyButton::placeSpinner() {
  // The ring takes the icon's place at the start of the centred content.
  const int content = kButtonIcon + 4 + fontMetrics().horizontalAdvance(text());
  // Example: text 80 wide gives content 102; in a 140 by 40 button, the ring lands at x 20, y 12.
  spinner_->move((width() - content) / 2 + (kButtonIcon - kBusyRing) / 2,
                 (height() - kBusyRing) / 2);
}

void BusyButton::changeEvent(QEvent* event) {
  // Icon and ring colours were fixed from ink when they were set, so a theme change must set them
  // again.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    refreshIcon();
    spinner_->setColor(ink());
  }
  QPushButton::changeEvent(event);
}

void BusyButton::refreshIcon() {
  if (busy_) {
    // A blank of the icon's size keeps the text where it was; the ring is drawn over it.
    QPixmap blank(kButtonIcon, kButtonIcon);
    blank.fill(Qt::transparent);
    setIcon(QIcon(blank));
  } else if (iconName_.isEmpty()) {
    setIcon(QIcon());
  } else {
    setIcon(ui::icon(iconName_, ink()));
  }
}

// --- DangerButton ---

QSize DangerButton::sizeHint() const {
  // Wide enough for the busy text too, so the dialog does not jump.
  return QPushButton::sizeHint().expandedTo({140, 0});
}

// --- ClearLocalDataDialog ---

ClearLocalDataDialog::ClearLocalDataDialog(std::function<void(bool)> onAnswer, QWidget* parent)
    : QWidget(parent) {
  // Only asks: both buttons report through onAnswer, true to clear, and the dialog keeps no busy
  // state.
  setObjectName(QStringLiteral("marlune-clear-data-dialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(dialogTitle(QStringLiteral("Clear local app data?"), this));
  auto* body = plainLabel(
      QStringLiteral("This clears local MarluneVPN data on this device only: Keychain tokens, "
                     "guest identity, registered account session, settings, cached catalog, "
                     "imported profiles, generated keys, and local help/cache data. Data the "
                     "backend keeps for your account is not deleted."),
      TextRole::bodyMedium, this, {.wrap = true});
  body->setProperty("muted", true);
  column->addWidget(body);
  column->addSpacing(6);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("marlune-clear-data-cancel"));
  setButtonVariant(cancel, ButtonVariant::text);
  auto* confirm =
      new DangerButton(QStringLiteral("delete_sweep"), QStringLiteral("Clear local data"), this);
  confirm->setObjectName(QStringLiteral("marlune-clear-data-confirm"));
  // onAnswer is called directly, so it must not be empty.
  connect(cancel, &QPushButton::clicked, this, [onAnswer] { onAnswer(false); });
  connect(confirm, &QPushButton::clicked, this, [onAnswer] { onAnswer(true); });
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  column->addLayout(actions);
}

QSize ClearLocalDataDialog::sizeHint() const {
  // Fixed at the 460 content width; the height follows the wrapped body at that width.
  return {kDialogContentWidth, heightForWidth(kDialogContentWidth)};
}

int ClearLocalDataDialog::heightForWidth(int width) const { return heightFor(this, width); }

// --- DeleteAccountDialog ---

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
  // Marks the input as hidden and sensitive, and turns predictive text off.
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                 Qt::ImhNoPredictiveText);
  password_->setAccessibleName(QStringLiteral("Current password"));
  column->addWidget(password_);
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    // Enter submits only when idle; submit checks busy again as well.
    if (!busy_) platform::fireAndForget(submit());
  });

  column->addWidget(
      plainLabel(QStringLiteral("Reason (optional)"), TextRole::labelLarge, this, {.wrap = true}));
  reason_ = new QPlainTextEdit(this);
  reason_->setObjectName(QStringLiteral("marlune-delete-reason"));
  reason_->setAccessibleName(QStringLiteral("Reason (optional)"));
  // Tab moves focus to the next control instead of typing a tab.
  reason_->setTabChangesFocus(true);
  const int line = QFontMetrics(reason_->font()).lineSpacing();
  // Two to three lines of text inside the field's 12-pixel padding and its border.
  reason_->setMinimumHeight(line * kReasonMinLines + 26);
  reason_->setMaximumHeight(line * kReasonMaxLines + 26);
  column->addWidget(reason_);

  error_ = plainLabel(QString(), TextRole::bodyMedium, this, {.wrap = true});
  QFont ef = error_->font();
  ef.setWeight(QFont::Bold);
  error_->setFont(ef);
  error_->setObjectName(QStringLiteral("marlune-delete-error"));
  // Hidden until setError gets text, so error() reads empty.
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
  // An empty onCancel makes Cancel do nothing; setBusy disables the button during a deletion.
  connect(cancel_, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
    if (onCancel) onCancel();
  });
  // submit returns at once while busy, and the button is disabled then anyway.
  connect(delete_, &QPushButton::clicked, this, [this] { platform::fireAndForget(submit()); });
  actions->addWidget(cancel_);
  actions->addWidget(delete_);
  column->addLayout(actions);
}

QSize DeleteAccountDialog::sizeHint() const {
  return {kDialogContentWidth, heightForWidth(kDialogContentWidth)};
}

int DeleteAccountDialog::heightForWidth(int width) const { return heightFor(this, width); }

QString DeleteAccountDialog::error() const {
  // A hidden label counts as no error, whatever text it still holds.
  return error_->isHidden() ? QString() : error_->text();
}

void DeleteAccountDialog::setBusy(bool busy) {
  // Disables both fields and Cancel so nothing changes under the running call; the delete button
  // shows the busy text.
  busy_ = busy;
  password_->setEnabled(!busy);
  reason_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  delete_->setBusy(busy, QStringLiteral("Deleting..."));
}

void DeleteAccountDialog::setError(const QString& text) {
  error_->setText(text);
  // The error colour is read on each call, so it matches the current theme.
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(colorsOf(this).error.name()));
  error_->setVisible(!text.isEmpty());
  // The overlay sizes the dialog from its hint.
  updateGeometry();
  if (parentWidget()) parentWidget()->updateGeometry();
}

QCoro::Task<> DeleteAccountDialog::submit() {
  // Ignores a second submit while one is running.
  if (busy_) co_return;
  // Blank passwords are refused, but the password goes out exactly as typed: sign-in sends it
  // unchanged, so a trimmed copy could never match an account whose password has outer spaces.
  const QString password = password_->text();
  if (password.trimmed().isEmpty()) {
    setError(kEnterCurrentPassword);
    co_return;
  }
  setBusy(true);
  // Any earlier error is cleared once the call starts.
  setError(QString());
  // If the dialog is destroyed while the call is pending, this pointer becomes null and nothing
  // below touches the dialog.
  QPointer<DeleteAccountDialog> self(this);
  // The call runs on a local copy, not on the member of a dialog that may be destroyed during the
  // await.
  const auto call = onDeleteAccount_;
  const std::optional<QString> answer = co_await call(password, reason_->toPlainText());
  if (!self) co_return;
  // No answer means the account is gone: onDeleted runs, and busy is not reset on this path.
  if (!answer) {
    if (onDeleted_) onDeleted_();
    co_return;
  }
  setBusy(false);
  // A text answer is the failure to show; the fields are usable again for a retry.
  setError(*answer);
  // The busy state took focus from the field; the refused password is the one to correct.
  password_->setFocus(Qt::OtherFocusReason);
  password_->selectAll();
}

}  // namespace ui
