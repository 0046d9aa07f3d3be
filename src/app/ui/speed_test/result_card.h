// One figure of a speed test run on a small card.
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;

namespace ui {

class ElidedLabel;
class Panel;

// One figure of a run on a small card: the label above the value, the icon at the right end.
class ResultCard : public QWidget {
  Q_OBJECT
 public:
  ResultCard(const QString& label, const QString& value, const QString& icon, const QColor& color,
             bool compact, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  QString value() const;
  bool compact() const { return compact_; }
  void setValue(const QString& value);
  void setCompact(bool compact);
  // The card itself inside the widget, which also holds its shadow.
  QRect cardRect() const;
  // How far the shadow reaches past the card on each side.
  QMargins shadowReach() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  QString label_;
  QString icon_;
  QColor color_;
  bool compact_;
  Panel* panel_;
  QLabel* labelText_;
  ElidedLabel* valueText_;
  QLabel* iconLabel_;
};

}  // namespace ui
