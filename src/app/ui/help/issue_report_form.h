// The issue report's form: reply address, subject, category, severity and description, checked
// before anything is sent; a failed send shows in the form, a successful one goes to the caller.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/home/home_state_models.h"
#include "app/ui/foundation/focus_keeper.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QBoxLayout;

namespace ui {

class IssueReportSendButton;
class TextBlock;

struct IssueReportSelectItem {
  const char* value;
  const char* label;
};
const std::vector<IssueReportSelectItem>& issueReportCategories();
const std::vector<IssueReportSelectItem>& issueReportSeverities();

// The selects sit side by side from this form width up.
constexpr int kIssueReportWideWidth = 460;

class IssueReportForm : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    // Always answers; a failure carries the text to show.
    std::function<QCoro::Task<HelpIssueReportResult>(HelpIssueReportSubmission)> onSubmit;
    // Given the successful answer; the caller closes the page.
    std::function<QCoro::Task<>(HelpIssueReportResult)> onSuccess;
  };

  explicit IssueReportForm(Callbacks callbacks, QWidget* parent = nullptr);

  const std::optional<QString>& error() const { return error_; }
  bool submitting() const { return submitting_; }
  const QString& category() const { return category_; }
  const QString& severity() const { return severity_; }
  // True when the two selects share a row.
  bool selectsSideBySide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<> submit(QPointer<IssueReportForm> self);
  void setSubmitting(bool submitting);
  void setError(std::optional<QString> error);
  QWidget* select(const QString& label, const QString& name,
                  const std::vector<IssueReportSelectItem>& items, QString* target);

  Callbacks callbacks_;
  QLineEdit* email_;
  QLineEdit* subject_;
  QPlainTextEdit* description_;
  QComboBox* categorySelect_ = nullptr;
  QComboBox* severitySelect_ = nullptr;
  QBoxLayout* selects_;
  TextBlock* errorText_;
  IssueReportSendButton* send_;
  QString category_ = QStringLiteral("connection");
  QString severity_ = QStringLiteral("normal");
  std::optional<QString> error_;
  bool submitting_ = false;
  // While sending, focus waits on the form (its fields are disabled) for the send button.
  std::unique_ptr<FocusKeeper> keepFocus_;
};

}  // namespace ui
