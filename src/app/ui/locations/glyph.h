// The location browser's icon glyph, tinted at paint time. Used by the browser's files alone.
#pragma once

#include <QColor>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/ui/foundation/art.h"

namespace ui::server_view {

// One glyph of the icon set, tinted by a colour read at paint time so it follows the theme.
class Glyph : public QWidget {
 public:
  Glyph(QString name, int size, std::function<QColor(const QWidget*)> color,
        QWidget* parent = nullptr)
      : QWidget(parent), name_(std::move(name)), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, QRectF(rect()), name_, color_(this));
  }

 private:
  QString name_;
  std::function<QColor(const QWidget*)> color_;
};

}  // namespace ui::server_view
