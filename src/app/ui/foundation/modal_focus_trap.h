// Holds keyboard focus inside an open overlay on every device.
#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// Holds keyboard focus inside an open overlay, on every device: when it shows, the content's
// first field (else its first control) takes focus;
// Tab and Shift+Tab cycle inside it; focus that lands behind it while it is the topmost open
// trap of its window comes back to where it was inside. Escape is the overlay's to handle.
class ModalFocusTrap : public QWidget {
  Q_OBJECT
 public:
  explicit ModalFocusTrap(QWidget* child, QWidget* parent = nullptr);
  ~ModalFocusTrap() override;
  // Focus to the content's first field, else its first control; false when it has none that
  // takes it.
  bool focusFirst();

 protected:
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void followFocus(QWidget* now);
  bool isTopmost() const;

  QPointer<QWidget> lastInside_;
  QMetaObject::Connection focusWatch_;
};

// True for a control that Tab can reach now.
bool takesTab(const QWidget* w);

}  // namespace ui
