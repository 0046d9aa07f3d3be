// The card every screen sets its content on: the theme surface, a thin border and a soft
// shadow.
#pragma once

#include <QMargins>
#include <QWidget>

namespace ui {

// A card: the theme surface, slightly translucent, a thin border and a soft shadow.
// The room a Panel's shadow takes around its card, the same in both themes. Texts outside the
// cards are inset by it to line up with the cards' edges.
QMargins panelShadowMargins();

class Panel : public QWidget {
  Q_OBJECT
 public:
  Panel(QWidget* child, QMargins insets, int radius, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  int radius() const { return radius_; }
  void setInsets(QMargins insets);
  // The card's own rectangle; the rest of the widget holds its shadow.
  QRect cardRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* child_;
  int radius_;
};

}  // namespace ui
