// Building and reading "key:value" profile tags.
#include "app/api/control_plane/profile_tags.h"

#include <algorithm>

namespace profile_tags {

QString tag(QLatin1String key, const QString& value) {
  // One allocation, filled in place: a catalog of thousands of servers writes hundreds of
  // thousands of tags.
  QString text(key.size() + 1 + value.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : key) *out++ = QLatin1Char(c);
  *out++ = u':';
  std::copy_n(value.constData(), value.size(), out);
  return text;
}

QStringList tagValues(const QStringList& tags, QLatin1String key) {
  QStringList values;
  for (const QString& t : tags) {
    if (t.size() <= key.size() + 1 || !t.startsWith(key) || t[key.size()] != u':') continue;
    values.push_back(t.mid(key.size() + 1));
  }
  return values;
}

}  // namespace profile_tags
