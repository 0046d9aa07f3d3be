// The tappable row of a help article in a list.
#pragma once

#include <QAbstractButton>
#include <functional>

#include "app/api/help_center/help_center_content.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/clamped_label.h"

namespace ui {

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
  ClampedLabel* summary() const { return summary_; }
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
  ClampedLabel* summary_ = nullptr;
};

}  // namespace ui
