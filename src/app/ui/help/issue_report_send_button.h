// The issue report's send button, with its sending state.
#pragma once

#include <QPushButton>

namespace ui {

class Spinner;

// The send button: a send icon and "Send report", or a small progress ring and "Sending...".
class IssueReportSendButton : public QPushButton {
  Q_OBJECT
 public:
  explicit IssueReportSendButton(QWidget* parent = nullptr);
  void setSending(bool sending);
  bool sending() const { return sending_; }
  QString label() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeSpinner();
  bool sending_ = false;
  Spinner* spinner_;
};

}  // namespace ui
