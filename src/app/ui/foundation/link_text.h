// A text with one link in it that is a control of its own.
#pragma once

#include <QLabel>

namespace ui {

// Fixed rich text holding one link (`href`): a click on the link, or Enter, Return, Space or a
// remote's Select while it has focus, emits linkActivated(href). It takes one Tab stop, draws
// the focus ring every control draws, and a screen reader reads it as a link named by its text.
class LinkText : public QLabel {
  Q_OBJECT
 public:
  explicit LinkText(QWidget* parent = nullptr);
  void setLink(const QString& href);
  const QString& link() const { return href_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString href_;
};

}  // namespace ui
