// Reading the help-center document with the lenient control-plane readers.
#include "app/api/help_center/help_center_content.h"

#include <algorithm>

#include "app/api/control_plane/json.h"

namespace {

using control_plane::field;
using control_plane::readInt;
using control_plane::readString;

// Falls back when the key is missing or readString gives no text for it; a `{}` fallback yields an
// empty QString.
QString stringOr(const Json& object, std::string_view key, const QString& fallback) {
  return readString(object, key).value_or(fallback);
}

// The object items of a list, in order; nothing for any other value.
std::vector<const Json*> objectsOf(const Json& value) {
  std::vector<const Json*> out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

// Each item of a list that has a text form, trimmed, when not empty; nothing for a non-list.
QStringList stringList(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (auto text = control_plane::stringOf(item)) out.append(*text);
  }
  return out;
}

// A stable sort, so items with equal sort orders keep their document order: sort orders A=2, B=1,
// C=2 come out as B, A, C.
template <class T>
void sortBySortOrder(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.sortOrder() < b.sortOrder(); });
}

}  // namespace

// Each text the document lacks takes its built-in sentence, so the support panel always has
// something to show.
HelpCenterSupport HelpCenterSupport::fromJson(const Json& object) {
  return HelpCenterSupport(stringOr(object, "issue_report_entry",
                                    QStringLiteral("Use Report Issue if you need support.")),
                           stringOr(object, "privacy_note",
                                    QStringLiteral("Diagnostics are sanitized before sending.")));
}

HelpCenterCategory HelpCenterCategory::fromJson(const Json& object) {
  return HelpCenterCategory(
      stringOr(object, "id", {}), stringOr(object, "title", QStringLiteral("Help")),
      stringOr(object, "icon", QStringLiteral("help")), readInt(object, "sort_order").value_or(0));
}

// Only string and object items are kept; numbers, nulls, booleans and nested lists are dropped,
// and an "items" that is not a list gives no items.
HelpCenterBlock HelpCenterBlock::fromJson(const Json& object) {
  std::vector<Json> items;
  const Json& list = field(object, "items");
  if (list.is_array()) {
    for (const Json& item : list) {
      if (item.is_string() || item.is_object()) items.push_back(item);
    }
  }
  return HelpCenterBlock(stringOr(object, "type", QStringLiteral("paragraph")),
                         stringOr(object, "text", {}), std::move(items));
}

// Body entries that are not objects are skipped rather than turned into default blocks; "tags" and
// "related_article_ids" go through stringList, so a non-list gives an empty list.
HelpCenterArticle HelpCenterArticle::fromJson(const Json& object) {
  std::vector<HelpCenterBlock> body;
  for (const Json* block : objectsOf(field(object, "body"))) {
    body.push_back(HelpCenterBlock::fromJson(*block));
  }
  return HelpCenterArticle(stringOr(object, "id", {}), stringOr(object, "category_id", {}),
                           stringOr(object, "title", QStringLiteral("Untitled article")),
                           stringOr(object, "summary", {}), stringList(field(object, "tags")),
                           readInt(object, "sort_order").value_or(0), std::move(body),
                           stringList(field(object, "related_article_ids")));
}

// Example: the query "  VPN " becomes "vpn" and matches the title "Connect to VPN" or the tag
// "vpn-setup". A query of only blanks matches every article.
bool HelpCenterArticle::matches(const QString& query) const {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return true;
  if (title_.toLower().contains(needle) || summary_.toLower().contains(needle)) return true;
  return std::any_of(tags_.begin(), tags_.end(),
                     [&](const QString& tag) { return tag.toLower().contains(needle); });
}

// Categories and articles are sorted separately and only after every item is read; articles are
// not grouped by category. "support" is read even when absent, giving its default texts.
HelpCenterContent HelpCenterContent::fromJson(const Json& object) {
  std::vector<HelpCenterCategory> categories;
  for (const Json* item : objectsOf(field(object, "categories"))) {
    categories.push_back(HelpCenterCategory::fromJson(*item));
  }
  std::vector<HelpCenterArticle> articles;
  for (const Json* item : objectsOf(field(object, "articles"))) {
    articles.push_back(HelpCenterArticle::fromJson(*item));
  }
  sortBySortOrder(categories);
  sortBySortOrder(articles);
  return HelpCenterContent(HelpCenterSupport::fromJson(field(object, "support")),
                           std::move(categories), std::move(articles));
}
