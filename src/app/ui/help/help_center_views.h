// The help article page and what it is made of: one view per body block (steps, bullets,
// callout, warning, FAQ, link, plain text), the article tile that the help screen lists, and
// the icon and accent colour a category's icon name stands for. Every text of a document is
// shown as plain text, and nothing in a document opens a link.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/api/help_center/help_center_content.h"

class QLabel;

namespace ui {

class TextBlock;
class PushedPage;

// Icon and accent colour for a category's icon name; unknown names get the help icon in slate.
QString helpIcon(const QString& name);
QColor helpColor(const QString& name);

// The first category of `content` with this id, if any.
const HelpCenterCategory* findHelpCategory(const HelpCenterContent& content, const QString& id);

// A tappable row: the category's icon tile, the title, the summary (at most two lines; absent
// when empty) and a chevron.
class HelpArticleTile : public QAbstractButton {
  Q_OBJECT
 public:
  HelpArticleTile(const HelpCenterArticle& article, const HelpCenterCategory* category,
                  std::function<void()> onTap, QWidget* parent = nullptr);
  const QString& articleId() const { return articleId_; }
  const QString& iconName() const { return icon_; }
  // None when the article's summary is empty.
  QWidget* summary() const { return summary_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QString articleId_;
  QString icon_;
  QWidget* summary_ = nullptr;
};

// One FAQ entry: the question as a row that folds the answer open and shut.
class HelpFaqRow : public QWidget {
  Q_OBJECT
 public:
  HelpFaqRow(const QString& question, const QString& answer, QWidget* parent = nullptr);
  QAbstractButton* header() const { return header_; }
  bool expanded() const;
  const QString& question() const { return question_; }
  const QString& answer() const { return answer_; }

 private:
  QAbstractButton* header_;
  TextBlock* answerText_;
  QString question_;
  QString answer_;
};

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
