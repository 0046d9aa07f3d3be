// The help screens' rounded icon square, tinted with an accent colour.
#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

// A rounded square tinted with `accent`, holding an icon in that colour.
class IconTile : public QWidget {
  Q_OBJECT
 public:
  IconTile(const QString& icon, QColor accent, int size, QWidget* parent = nullptr);
  const QString& icon() const { return icon_; }
  const QColor& accent() const { return accent_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString icon_;
  QColor accent_;
};

}  // namespace ui
