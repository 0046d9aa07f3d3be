// Wrapped plain text held to a number of lines, the last cut with an ellipsis.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace ui {

// Wrapped plain text held to at most `maxLines`, the last line cut with an ellipsis.
class ClampedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ClampedLabel(const QString& text = {}, int maxLines = 2, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setMaxLines(int lines);
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  // Draws in the theme's muted text colour at paint time, so it follows a theme switch.
  void setMuted(bool muted);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines as drawn at `width`.
  QStringList linesFor(int width) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  int maxLines_;
  QColor color_;
  bool muted_ = false;
};

}  // namespace ui
