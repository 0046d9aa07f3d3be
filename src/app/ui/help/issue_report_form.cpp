// The issue report's fields, their checks and the send.
#include "app/ui/help/issue_report_form.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/focus_keeper.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/issue_report_send_button.h"
#include "app/ui/help/text_block.h"
#include "platform/async.h"

namespace ui {

namespace {

// The description box grows from 5 to 8 lines and then scrolls; a description needs at least 10
// characters after trimming.
constexpr int kMinDescriptionLines = 5;
constexpr int kMaxDescriptionLines = 8;
constexpr int kMinDescriptionLength = 10;

// Stacks the label over the field 6 apart and returns the zero-margin box that holds both.
QWidget* labelled(const QString& label, QWidget* field) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(plainLabel(label, TextRole::labelLarge));
  layout->addWidget(field);
  // A screen reader names the field by the label over it.
  field->setAccessibleName(label);
  return box;
}

// Grows with its text between five and eight lines.
class DescriptionEdit : public QPlainTextEdit {
 public:
  DescriptionEdit() {
    // Tab moves focus to the next field instead of inserting a tab character.
    setTabChangesFocus(true);
    setFont(textFont(TextRole::bodyMedium));
    // Every edit re-fits the height; the call after it sizes the empty box to the minimum.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // A width change re-wraps the text, which can change the line count.
    QPlainTextEdit::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
      lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, kMinDescriptionLines, kMaxDescriptionLines);
    const int line = QFontMetrics(font()).lineSpacing();
    // Three blocks, one wrapping to two lines, give 4, clamped up to 5; at a line spacing of 20
    // and a document margin of 4 the height is 5×20 + 8 + 26 = 134.
    const int height = lines * line + 2 * static_cast<int>(document()->documentMargin()) + 26;
    // setFixedHeight resizes the widget and so calls resizeEvent and fit again; the comparison
    // ends that round trip once the height matches.
    if (height != this->height()) setFixedHeight(height);
  }
};

// A drop-down field with the theme's chevron.
class SelectBox : public QComboBox {
 public:
  SelectBox() {
    setFont(textFont(TextRole::bodyMedium));
    // The list's own delegate ignores the style sheet's item padding.
    setItemDelegate(new QStyledItemDelegate(this));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The chevron is drawn over the stock combo painting, 22 pixels square, 34 from the right edge
    // and centred vertically: at a height of 44 its top is at 11.
    paintIcon(p, QRectF(width() - 34, (height() - 22) / 2.0, 22, 22), QStringLiteral("expand_more"),
              mutedText(this));
  }
};

}  // namespace

const std::vector<IssueReportSelectItem>& issueReportCategories() {
  // Built once on first call and returned by reference; `value` becomes item data and `label` is
  // shown.
  static const std::vector<IssueReportSelectItem> items = {
      {"connection", "Connection"}, {"billing", "Billing"}, {"account", "Account"},
      {"purchase", "Purchase"},     {"app", "App"},         {"other", "Other"},
  };
  return items;
}

const std::vector<IssueReportSelectItem>& issueReportSeverities() {
  static const std::vector<IssueReportSelectItem> items = {
      {"low", "Low"}, {"normal", "Normal"}, {"high", "High"}};
  return items;
}

IssueReportForm::IssueReportForm(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("marlune-issue-form"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);

  auto* intro = new TextBlock(QStringLiteral("Recent client diagnostics are sanitized and attached "
                                             "automatically so support can debug faster."),
                              TextRole::bodySmall, 1.35);
  intro->setColor(TextColor::muted);
  layout->addWidget(intro);

  email_ = new QLineEdit;
  email_->setFont(textFont(TextRole::bodyMedium));
  email_->setObjectName(QStringLiteral("marlune-issue-email"));
  email_->setPlaceholderText(QStringLiteral("you@example.com"));
  // The hints ask an on-screen keyboard for email characters and no auto-capitalisation; they do
  // not limit what can be typed.
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  layout->addWidget(labelled(QStringLiteral("Reply email"), email_));

  subject_ = new QLineEdit;
  subject_->setFont(textFont(TextRole::bodyMedium));
  subject_->setObjectName(QStringLiteral("marlune-issue-subject"));
  subject_->setPlaceholderText(QStringLiteral("WireGuard connected but no internet"));
  layout->addWidget(labelled(QStringLiteral("Subject"), subject_));

  // The two selects start side by side; resizeEvent stacks them on narrow widths.
  selects_ = new QBoxLayout(QBoxLayout::LeftToRight);
  selects_->setSpacing(12);
  selects_->addWidget(select(QStringLiteral("Category"), QStringLiteral("marlune-issue-category"),
                             issueReportCategories(), &category_),
                      1);
  selects_->addWidget(select(QStringLiteral("Severity"), QStringLiteral("marlune-issue-severity"),
                             issueReportSeverities(), &severity_),
                      1);
  layout->addLayout(selects_);

  description_ = new DescriptionEdit;
  description_->setObjectName(QStringLiteral("marlune-issue-description"));
  description_->setPlaceholderText(QStringLiteral(
      "Tell us what happened, what protocol/server you used, and what you expected."));
  layout->addWidget(labelled(QStringLiteral("Description"), description_));

  // Hidden until setError gives it a message.
  errorText_ = new TextBlock(QString(), TextRole::bodyMedium, 1.35);
  errorText_->setObjectName(QStringLiteral("marlune-issue-error"));
  errorText_->setBold(true);
  errorText_->setColor(TextColor::error);
  errorText_->hide();
  layout->addWidget(errorText_);

  send_ = new IssueReportSendButton;
  layout->addWidget(send_);
  connect(send_, &QPushButton::clicked, this,
          [this] { platform::fireAndForget(submit(QPointer<IssueReportForm>(this))); });
}

// Pre-selects the item whose value equals *target and writes the chosen value back on each change.
// If *target matches no value, findData gives -1 and the box starts with nothing selected.
QWidget* IssueReportForm::select(const QString& label, const QString& name,
                                 const std::vector<IssueReportSelectItem>& items, QString* target) {
  auto* combo = new SelectBox;
  combo->setObjectName(name);
  combo->setMinimumHeight(44);
  for (const IssueReportSelectItem& item : items)
    combo->addItem(QString::fromLatin1(item.label), QString::fromLatin1(item.value));
  // The lists are short: every item shows at once.
  combo->setMaxVisibleItems(combo->count());
  combo->setCurrentIndex(combo->findData(*target));
  connect(combo, &QComboBox::currentIndexChanged, this, [combo, target](int index) {
    // No choice changes nothing.
    if (index < 0) return;
    *target = combo->itemData(index).toString();
  });
  (name.endsWith(QLatin1String("category")) ? categorySelect_ : severitySelect_) = combo;
  return labelled(label, combo);
}

bool IssueReportForm::selectsSideBySide() const {
  return selects_->direction() == QBoxLayout::LeftToRight;
}

void IssueReportForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At or above kIssueReportWideWidth the selects sit in a row, below it in a column; the
  // direction is set only when it changes.
  const auto direction =
      width() >= kIssueReportWideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (selects_->direction() != direction) selects_->setDirection(direction);
}

void IssueReportForm::setError(std::optional<QString> error) {
  // nullopt hides the error line; any message, even an empty one, shows it.
  error_ = std::move(error);
  errorText_->setText(error_.value_or(QString()));
  errorText_->setVisible(error_.has_value());
}

void IssueReportForm::setSubmitting(bool submitting) {
  submitting_ = submitting;
  // A disabled field would hand focus on to whatever follows it, outside the form.
  if (submitting) keepFocus_ = std::make_unique<FocusKeeper>(this);
  for (QWidget* w : std::initializer_list<QWidget*>{email_, subject_, description_, categorySelect_,
                                                    severitySelect_, send_})
    w->setEnabled(!submitting);
  send_->setSending(submitting);
  if (!submitting) keepFocus_.reset();
}

QCoro::Task<> IssueReportForm::submit(QPointer<IssueReportForm> self) {
  // A second click while a send is in flight returns at once.
  if (submitting_) co_return;
  const QString email = email_->text().trimmed();
  const QString description = description_->toPlainText().trimmed();
  // Only a trimmed, non-empty address with an '@' passes: "a@b" is accepted, "name.example" is
  // not.
  if (email.isEmpty() || !email.contains(u'@')) {
    setError(QStringLiteral("Enter a valid reply email."));
    co_return;
  }
  // Length counts after trimming, so "  too short  " (9 characters) is rejected.
  if (description.size() < kMinDescriptionLength) {
    setError(QStringLiteral("Describe the issue in at least 10 characters."));
    co_return;
  }
  // Fields lock and the old error clears before the send; the subject and both select values go in
  // unchecked.
  setSubmitting(true);
  setError(std::nullopt);
  HelpIssueReportSubmission submission(email, subject_->text(), description, category_, severity_);
  // These local copies outlive the form if it is destroyed during the await.
  auto onSubmit = callbacks_.onSubmit;
  auto onSuccess = callbacks_.onSuccess;
  if (!onSubmit) co_return;
  QCoro::Task<HelpIssueReportResult> sending = onSubmit(std::move(submission));
  HelpIssueReportResult result = co_await std::move(sending);
  // If the form was destroyed while sending, no member may be touched.
  if (!self) co_return;
  if (result.success()) {
    // Stays in its sending state: the caller closes the page.
    if (!onSuccess) co_return;
    QCoro::Task<> closing = onSuccess(std::move(result));
    co_await std::move(closing);
    co_return;
  }
  // On failure the fields unlock and the result's message shows under them.
  setSubmitting(false);
  setError(result.message());
}

}  // namespace ui
