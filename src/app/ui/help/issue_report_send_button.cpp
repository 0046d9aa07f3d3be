// The send button: the send icon and label, or the progress ring and "Sending..." while busy.
#include "app/ui/help/issue_report_send_button.h"

#include <QPainter>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The text starts kSpinnerSize plus kIconGap past the left edge of the centred group, whether the
// ring or the send icon fills that slot.
constexpr int kSpinnerSize = 16;
constexpr int kIconGap = 8;

}  // namespace

IssueReportSendButton::IssueReportSendButton(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("marlune-issue-send"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Send report"));
  setButtonVariant(this, ButtonVariant::filled);
  // The ring is a child of the button and stays hidden until setSending(true). It takes the
  // onPrimary ink so it matches the label on the filled button.
  spinner_ = new Spinner(kSpinnerSize, 2, this);
  spinner_->setColor(colorsOf(this).onPrimary);
  spinner_->hide();
}

QString IssueReportSendButton::label() const {
  return sending_ ? QStringLiteral("Sending...") : QStringLiteral("Send report");
}

// The accessible name follows the label, so a screen reader hears "Sending...". The ring is placed
// again because the new label's width moves the centred group.
void IssueReportSendButton::setSending(bool sending) {
  sending_ = sending;
  setAccessibleName(label());
  spinner_->setVisible(sending);
  placeSpinner();
  update();
}

QSize IssueReportSendButton::sizeHint() const {
  QSize base = QPushButton::sizeHint();
  // Keeps the style's width but makes the button at least 44 pixels tall.
  return {base.width(), qMax(base.height(), 44)};
}

void IssueReportSendButton::placeSpinner() {
  QFont f = textFont(TextRole::labelLarge);
  f.setWeight(QFont::DemiBold);
  const int textWidth = QFontMetrics(f).horizontalAdvance(label());
  // Ring, gap and text are centred together. For example, with a width of 200 and a text width of
  // 80, left = (200 - 104) / 2 = 48, and the text then starts at 72.
  const int left = (width() - (kSpinnerSize + kIconGap + textWidth)) / 2;
  spinner_->move(left, (height() - kSpinnerSize) / 2);
}

void IssueReportSendButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // The ring's position depends on the button's size, so it is recomputed after every resize.
  placeSpinner();
}

void IssueReportSendButton::paintEvent(QPaintEvent* event) {
  // The frame comes from the style sheet; the content is drawn here so it can hold the ring.
  QPushButton::paintEvent(event);
  QFont f = textFont(TextRole::labelLarge);
  f.setWeight(QFont::DemiBold);
  const QString text = label();
  const int textWidth = QFontMetrics(f).horizontalAdvance(text);
  // Uses the same centring as placeSpinner, so the icon and text line up with where the ring sits.
  const int left = (width() - (kSpinnerSize + kIconGap + textWidth)) / 2;
  QColor ink = colorsOf(this).onPrimary;
  // When disabled, the content uses the theme's text colour at 60% opacity instead of onPrimary.
  if (!isEnabled()) {
    ink = colorsOf(this).text;
    ink.setAlphaF(0.6);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // While sending, the ring widget takes the icon's place, so only the text is painted.
  if (!sending_) {
    paintIcon(p, QRectF(left, (height() - 18) / 2.0, 18, 18), QStringLiteral("send"), ink);
  }
  p.setFont(f);
  p.setPen(ink);
  p.drawText(QRect(left + kSpinnerSize + kIconGap, 0, textWidth + 2, height()),
             Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace ui
