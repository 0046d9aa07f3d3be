// Building and reading "key:value" profile tags.
#include "app/api/control_plane/profile_tags.h"

namespace profile_tags {

QString tag(QLatin1String key, const QString& value) {
  // One allocation: a catalog of thousands of servers writes hundreds of thousands of tags.
  QString text;
  text.reserve(key.size() + 1 + value.size());
  text.append(key).append(u':').append(value);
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
