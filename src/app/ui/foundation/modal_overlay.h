// The in-window modal overlay: a scrim over the window with one piece of content, centred or
// as a bottom sheet. Its result is awaited, never run in a nested event loop.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "app/ui/foundation/focus_keeper.h"
#include "platform/async.h"

namespace ui {

class ModalFocusTrap;

// A scrim over its host with one piece of content on it. Closing it (by `close`, by Escape or by
// a click outside when dismissible) completes `result()` and deletes the overlay.
class ModalOverlay : public QWidget {
  Q_OBJECT
 public:
  enum class Placement { center, bottomSheet };
  struct Options {
    bool dismissible = true;  // a click on the scrim or Escape closes with no value
    Placement placement = Placement::center;
    bool television = false;  // keeps directional focus inside the content
  };

  // Shows `content` (taken over) over `host`.
  static ModalOverlay* open(QWidget* host, QWidget* content, Options options);
  static ModalOverlay* open(QWidget* host, QWidget* content) { return open(host, content, {}); }
  // The overlay that holds `widget`, if any.
  static ModalOverlay* of(const QWidget* widget);

  // Completes with the value given to close(); an invalid QVariant means "closed with nothing".
  QCoro::Task<QVariant> result() const;
  void close(const QVariant& value = {});
  QWidget* content() const { return content_; }
  // Where the content sits now, in the overlay's coordinates.
  QRect contentRect() const;

 signals:
  void closed(const QVariant& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ModalOverlay(QWidget* host, QWidget* content, Options options);
  void place();

  QWidget* content_;
  QWidget* frame_;
  ModalFocusTrap* trap_;
  Options options_;
  platform::Completer<QVariant> done_;
  bool closing_ = false;
  // Where focus was before the overlay opened; it goes back there on close.
  FocusReturn returnFocus_;
};

// A bottom sheet is at most this wide and this share of its host's height.
constexpr int kBottomSheetMaxWidth = 440;
constexpr qreal kBottomSheetMaxHeightShare = 0.72;
QRect bottomSheetRect(const QSize& host, const QSize& contentHint);

}  // namespace ui
