// The help article page: the article's header, body blocks, related articles and support note.
#pragma once

#include <QWidget>
#include <functional>

#include "app/api/help_center/help_center_content.h"

namespace ui {

class PushedPage;

class HelpArticlePage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    HelpCenterContent content;  // where the article's category, related articles and support
                                // texts come from
    HelpCenterArticle article;
  };
  struct Callbacks {
    std::function<void()> onReport;  // opens the issue report
  };

  HelpArticlePage(Inputs inputs, Callbacks callbacks, QWidget* parent = nullptr);

  const Inputs& inputs() const { return inputs_; }
  // The top bar's title: the article's category, or "Help article".
  QString barTitle() const;
  QWidget* backButton() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* headerCard();
  QWidget* relatedPanel();
  QWidget* supportCard();
  void openRelated(const HelpCenterArticle& article);
  void recolourTags();

  Inputs inputs_;
  Callbacks callbacks_;
  PushedPage* frame_;
};

}  // namespace ui
