// Pieces the help screens and the issue-report page share: wrapped plain text with its own line
// height and a colour that follows the theme, the tinted icon tile, the round back button and
// the frame of a page pushed over the home page.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/foundation/arranged_layout.h"
#include "app/ui/foundation/theme.h"

class QVBoxLayout;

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

// A round button with a tonal fill and a back arrow.
class RoundBackButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit RoundBackButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  // The ring shows for focus that came from the keyboard.
  bool keyboardFocus_ = false;
};

// Cards stacked top to bottom at the full width, `gap` apart as drawn: each card's widget
// reaches out around the card by `reach` for its shadow, so neighbouring widgets overlap by the
// shadows between them. A widget of no card is as high as the reach alone.
class CardColumnLayout : public ArrangedLayout {
 public:
  CardColumnLayout(QWidget* parent, QMargins reach, int gap);

  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  QSize minimumSize() const override;
  QSize sizeHint() const override;

 protected:
  int arrange(const QRect& rect, bool apply) const override;

 private:
  // From one widget's bottom to the next one's top.
  int step() const { return gap_ - reach_.top() - reach_.bottom(); }
  QMargins reach_;
  int gap_;
};

// A full page over the home page: the backdrop, a top bar with the back button, a title and an
// optional line under it, then a scrolling column of cards 14 apart, centred and at most
// `maxWidth` wide (the whole width with QWIDGETSIZE_MAX).
class PushedPage : public QWidget {
  Q_OBJECT
 public:
  PushedPage(const QString& title, std::optional<QString> subtitle, TextRole titleRole,
             bool mutedTitle, int maxWidth, const QString& backName, QWidget* parent = nullptr);
  // Where the page's cards go.
  CardColumnLayout* column() const { return column_; }
  RoundBackButton* backButton() const { return back_; }
  const QString& title() const { return title_; }

 protected:
  // Escape goes back, as the back button does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CardColumnLayout* column_;
  RoundBackButton* back_;
  QString title_;
};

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

// A bare column; `layout` receives its layout.
QWidget* columnBox(QVBoxLayout** layout, int spacing);
// The help screens' card: a panel with equal insets and corners of 20.
QWidget* helpCard(QWidget* child, int inset = 18);

}  // namespace ui
