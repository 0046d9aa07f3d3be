// Wrapped plain text with its own line height and a colour that follows the theme.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/ui/foundation/theme.h"

namespace ui {

// Where a text's colour comes from; theme colours are looked up at paint time.
enum class TextColor { normal, muted, error, fixed };

// Wrapped plain text with a line height (a multiple of the font size).
class TextBlock : public QWidget {
  Q_OBJECT
 public:
  TextBlock(const QString& text, TextRole role, qreal lineHeight = 0, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(TextColor color, QColor fixed = {});
  QColor color() const;
  void setBold(bool bold);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  qreal lineStep() const;
  QString text_;
  qreal lineHeight_;
  TextColor color_ = TextColor::normal;
  QColor fixed_;
};

}  // namespace ui
