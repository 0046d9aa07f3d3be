// A single icon of the set, in a fixed colour or the muted text colour.
#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

// An icon glyph; without a colour of its own it takes the muted text colour.
class Glyph : public QWidget {
  Q_OBJECT
 public:
  Glyph(const QString& name, int size, QColor color = {}, QWidget* parent = nullptr);
  void setIcon(const QString& name);
  const QString& icon() const { return name_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  QColor color_;
};

}  // namespace ui
