// The clear-data dialog's title, explanation and its two answers.
#include "app/ui/settings/clear_local_data_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/settings/danger_button.h"
#include "app/ui/settings/settings_dialog_parts.h"

namespace ui {

using namespace settings_dialog;

// Lays out the title, the muted explanation and a right-aligned row with Cancel and the confirm
// button. The dialog never hides or closes itself: each click only calls onAnswer, with false for
// Cancel and true for confirm.
ClearLocalDataDialog::ClearLocalDataDialog(std::function<void(bool)> onAnswer, QWidget* parent)
    : QWidget(parent) {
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
  // The stretch before the buttons pushes both of them to the right edge of the row.
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("marlune-clear-data-cancel"));
  setButtonVariant(cancel, ButtonVariant::text);
  auto* confirm =
      new DangerButton(QStringLiteral("delete_sweep"), QStringLiteral("Clear local data"), this);
  confirm->setObjectName(QStringLiteral("marlune-clear-data-confirm"));
  // Each lambda holds its own copy of onAnswer, so the callback outlives this constructor's
  // argument. The confirm button is never put into its busy state here.
  connect(cancel, &QPushButton::clicked, this, [onAnswer] { onAnswer(false); });
  connect(confirm, &QPushButton::clicked, this, [onAnswer] { onAnswer(true); });
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  column->addLayout(actions);
}

// The width is always kDialogContentWidth, and the height is whatever heightForWidth gives at that
// width, so the wrapped explanation decides how tall the hint is.
QSize ClearLocalDataDialog::sizeHint() const {
  return {kDialogContentWidth, heightForWidth(kDialogContentWidth)};
}

// Delegates to the shared heightFor helper, which sizeHint also reaches through this method.
int ClearLocalDataDialog::heightForWidth(int width) const { return heightFor(this, width); }

}  // namespace ui
