// The help center page: a search field, the categories as a strip of chips and a grid of cards,
// the matching articles, a support note and the legal pages. It shows the stored copy of the
// document at once and the network copy when it arrives; it loads nothing itself but calls the
// loaders it is given. Articles and the issue report open as pages on the enclosing page stack.
#pragma once

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/api/help_center/help_center_content.h"
#include "app/home/home_state_models.h"
#include "app/ui/foundation/choice_button.h"
#include "platform/url_opener.h"

class QAction;
class QLineEdit;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {

class HelpArticleTile;
class TextBlock;

class HelpCategoryCard;
class HelpCategoryChip;

class HelpPageView : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    // The stored copy; none when there is none. Never fails.
    std::function<QCoro::Task<std::optional<HelpCenterContent>>()> loadCachedContent;
    // Fetches, parses and stores the document; fails with the load error.
    std::function<QCoro::Task<HelpCenterContent>()> loadContent;
    // Sends a report; always answers (a failure carries the text to show).
    std::function<QCoro::Task<HelpIssueReportResult>(HelpIssueReportSubmission)> submitIssueReport;
  };

  enum class Body { loading, error, content };

  // The load starts at once.
  HelpPageView(Callbacks callbacks, platform::UrlOpener& urlOpener, QWidget* parent = nullptr);
  ~HelpPageView() override;

  Body body() const { return body_; }
  const std::optional<QString>& selectedCategoryId() const { return selectedCategoryId_; }
  const QString& query() const { return query_; }
  // The error panel's text while it shows.
  QString errorText() const;
  // The articles panel's header, count and tiles as shown now.
  QString articlesTitle() const;
  int articlesCount() const;
  std::vector<HelpArticleTile*> articleTiles() const;
  std::vector<HelpCategoryCard*> categoryCards() const;
  int gridColumns() const;
  QWidget* articlesPanel() const { return articlesPanel_; }
  const QVariantAnimation& scrollAnimation() const { return scroll_; }

  // Pushes the issue-report page over the page stack of `from` (this page or an article).
  void openIssueReport(QWidget* from);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<> load(QPointer<HelpPageView> self, int generation);
  void reload();
  void render();
  void buildContent();
  void syncSelection();
  void selectCategory(std::optional<QString> id);
  void toggleCategory(const QString& id);
  void scrollToArticles();
  void openArticle(const HelpCenterArticle& article);
  QWidget* loadingPanel();
  QWidget* errorPanel();
  QWidget* legalPanel();
  QWidget* searchPanel();

  Callbacks callbacks_;
  platform::UrlOpener& urlOpener_;
  int generation_ = 0;
  bool loadFailed_ = false;
  QString loadError_;
  std::optional<HelpCenterContent> lastContent_;
  int contentVersion_ = 0;
  int builtVersion_ = -1;
  QString query_;
  std::optional<QString> selectedCategoryId_;
  Body body_ = Body::loading;

  QLineEdit* search_;
  QAction* searchIcon_ = nullptr;
  QVBoxLayout* bodyLayout_;
  QWidget* bodyWidget_ = nullptr;
  QWidget* grid_ = nullptr;
  QWidget* articlesPanel_ = nullptr;
  QLabel* articlesTitle_ = nullptr;
  QLabel* articlesCount_ = nullptr;
  QVBoxLayout* articlesList_ = nullptr;
  QWidget* errorPanel_ = nullptr;
  std::vector<HelpCategoryChip*> chips_;
  std::vector<HelpCategoryCard*> cards_;
  QVariantAnimation scroll_;
};

}  // namespace ui
