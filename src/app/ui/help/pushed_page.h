// The frame of a page pushed over the home page: back button, title and a column of cards.
#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/foundation/theme.h"
#include "app/ui/help/card_column_layout.h"
#include "app/ui/help/round_back_button.h"

namespace ui {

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

}  // namespace ui
