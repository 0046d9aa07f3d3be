// The toggle's status line and hint follow the state and the theme.
#include "app/ui/dashboard/connection_toggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/dashboard/connection_toggle_button.h"
#include "app/ui/dashboard/dashboard_parts.h"
#include "app/ui/dashboard/dashboard_rules.h"
#include "app/ui/foundation/elided_label.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

using namespace dashboard;
using S = ConnectionStateType;

}  // namespace

ConnectionToggle::ConnectionToggle(ConnectionStateType state, std::function<void()> onPressed,
                                   const QString& protocolLabel, bool compact, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  button_ = new ConnectionToggleButton(compact, this);
  column->addWidget(button_, 0, Qt::AlignHCenter);
  // Stretches on both sides keep the dot and word centred as a pair under the button.
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  statusRow->addStretch(1);
  dot_ = new QWidget(this);
  dot_->setFixedSize(9, 9);
  statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
  word_ = plainLabel(QString(), TextRole::labelLarge, this);
  word_->setObjectName(QStringLiteral("marlune-connection-state"));
  QFont f = boldFont(TextRole::labelLarge);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
  word_->setFont(f);
  statusRow->addWidget(word_, 0, Qt::AlignVCenter);
  statusRow->addStretch(1);
  column->addLayout(statusRow);
  hint_ = new ElidedLabel(QString(), this);
  hint_->setObjectName(QStringLiteral("marlune-connection-hint"));
  hint_->setFont(textFont(TextRole::bodySmall));
  hint_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  column->addWidget(hint_);
  // onPressed may be empty and is checked before each call; the closing set call gives the texts
  // and colours their first values.
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  set(state, protocolLabel);
}

// The state goes to the button first because restyle reads it back from the button.
void ConnectionToggle::set(ConnectionStateType state, const QString& protocolLabel) {
  button_->setConnectionState(state);
  word_->setText(connectionStatusWord(state));
  hint_->setText(connectionHint(state, protocolLabel));
  restyle();
}

QString ConnectionToggle::statusWord() const { return word_->text(); }
QString ConnectionToggle::hint() const { return hint_->text(); }

// Restyling on show picks up any theme brightness that changed while the toggle was hidden.
void ConnectionToggle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyle();
}

void ConnectionToggle::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

// When disconnected, the word and dot take the muted text colour; every other state uses its state
// colour for the current brightness.
void ConnectionToggle::restyle() {
  const S state = button_->connectionState();
  const QColor ink =
      state == S::disconnected ? mutedText(this) : stateColor(state, brightnessOf(this));
  // The same style sheet again would restyle and repaint them for nothing.
  const QString word = QStringLiteral("color: %1;").arg(ink.name());
  if (word_->styleSheet() != word) word_->setStyleSheet(word);
  // A 4-pixel radius on the 9-pixel dot makes it nearly round.
  const QString dot = QStringLiteral("background: %1; border-radius: 4px;").arg(ink.name());
  if (dot_->styleSheet() != dot) dot_->setStyleSheet(dot);
  // The hint stays muted in every state.
  hint_->setColor(mutedText(this));
}

}  // namespace ui
