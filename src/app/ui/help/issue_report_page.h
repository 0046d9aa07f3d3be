// The issue-report page: a privacy note and the form, pushed over the home page.
#pragma once

#include <QWidget>

#include "app/ui/help/issue_report_form.h"

namespace ui {

class IssueReportPage : public QWidget {
  Q_OBJECT
 public:
  using Callbacks = IssueReportForm::Callbacks;
  explicit IssueReportPage(Callbacks callbacks, QWidget* parent = nullptr);
  IssueReportForm* form() const { return form_; }

 private:
  IssueReportForm* form_;
};

}  // namespace ui
