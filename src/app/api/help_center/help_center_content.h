// The help-center document as the help screens render it: support texts, categories and
// articles made of blocks. Read leniently: missing or mistyped members take their defaults.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "common/json.h"

class HelpCenterSupport {
 public:
  HelpCenterSupport(QString issueReportEntry, QString privacyNote)
      : issueReportEntry_(std::move(issueReportEntry)), privacyNote_(std::move(privacyNote)) {}

  // Any value; only an object's "issue_report_entry" and "privacy_note" are read.
  static HelpCenterSupport fromJson(const Json& object);

  const QString& issueReportEntry() const { return issueReportEntry_; }
  const QString& privacyNote() const { return privacyNote_; }

 private:
  QString issueReportEntry_;
  QString privacyNote_;
};

class HelpCenterCategory {
 public:
  HelpCenterCategory(QString id, QString title, QString icon, std::int64_t sortOrder)
      : id_(std::move(id)),
        title_(std::move(title)),
        icon_(std::move(icon)),
        sortOrder_(sortOrder) {}

  static HelpCenterCategory fromJson(const Json& object);

  const QString& id() const { return id_; }
  const QString& title() const { return title_; }
  // An icon key the help views map to an icon and a colour ("help" by default).
  const QString& icon() const { return icon_; }
  std::int64_t sortOrder() const { return sortOrder_; }

 private:
  QString id_;
  QString title_;
  QString icon_;
  std::int64_t sortOrder_;
};

class HelpCenterBlock {
 public:
  HelpCenterBlock(QString type, QString text, std::vector<Json> items)
      : type_(std::move(type)), text_(std::move(text)), items_(std::move(items)) {}

  static HelpCenterBlock fromJson(const Json& object);

  // The word the views render by ("paragraph" by default).
  const QString& type() const { return type_; }
  const QString& text() const { return text_; }
  // Text items exactly as written (not trimmed) and object items, in order; nothing else.
  const std::vector<Json>& items() const { return items_; }

 private:
  QString type_;
  QString text_;
  std::vector<Json> items_;
};

class HelpCenterArticle {
 public:
  HelpCenterArticle(QString id, QString categoryId, QString title, QString summary,
                    QStringList tags, std::int64_t sortOrder, std::vector<HelpCenterBlock> body,
                    QStringList relatedIds)
      : id_(std::move(id)),
        categoryId_(std::move(categoryId)),
        title_(std::move(title)),
        summary_(std::move(summary)),
        tags_(std::move(tags)),
        sortOrder_(sortOrder),
        body_(std::move(body)),
        relatedIds_(std::move(relatedIds)) {}

  static HelpCenterArticle fromJson(const Json& object);

  // The help screen's search: the trimmed, lower-cased query found in the lower-cased title,
  // summary or any tag; a blank query matches every article.
  bool matches(const QString& query) const;

  const QString& id() const { return id_; }
  const QString& categoryId() const { return categoryId_; }
  const QString& title() const { return title_; }
  const QString& summary() const { return summary_; }
  const QStringList& tags() const { return tags_; }
  std::int64_t sortOrder() const { return sortOrder_; }
  const std::vector<HelpCenterBlock>& body() const { return body_; }
  const QStringList& relatedIds() const { return relatedIds_; }

 private:
  QString id_;
  QString categoryId_;
  QString title_;
  QString summary_;
  QStringList tags_;
  std::int64_t sortOrder_;
  std::vector<HelpCenterBlock> body_;
  QStringList relatedIds_;
};

class HelpCenterContent {
 public:
  HelpCenterContent(HelpCenterSupport support, std::vector<HelpCenterCategory> categories,
                    std::vector<HelpCenterArticle> articles)
      : support_(std::move(support)),
        categories_(std::move(categories)),
        articles_(std::move(articles)) {}

  // Categories and articles each sorted by sort order, ascending; equal ones keep their order
  // from the document.
  static HelpCenterContent fromJson(const Json& object);

  const HelpCenterSupport& support() const { return support_; }
  const std::vector<HelpCenterCategory>& categories() const { return categories_; }
  const std::vector<HelpCenterArticle>& articles() const { return articles_; }

 private:
  HelpCenterSupport support_;
  std::vector<HelpCenterCategory> categories_;
  std::vector<HelpCenterArticle> articles_;
};
