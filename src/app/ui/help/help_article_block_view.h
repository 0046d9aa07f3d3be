// One body block of a help article, shown by its type word.
#pragma once

#include <QString>
#include <QWidget>

#include "app/api/help_center/help_center_content.h"

namespace ui {

// A body block rendered by its type word (compared exactly), followed by a gap of 16.
class HelpArticleBlockView : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { steps, bullets, callout, warning, faq, link, text };

  explicit HelpArticleBlockView(const HelpCenterBlock& block, QWidget* parent = nullptr);
  Kind kind() const { return kind_; }
  static Kind kindOf(const QString& type);

 private:
  Kind kind_;
};

}  // namespace ui
