// The unescaped views of a text that the free-text redaction reads: JSON (and Python) string
// escapes, percent escapes and HTML character references undone, a layer at a time.
#pragma once

#include <QString>
#include <vector>

namespace common::redaction {

// The text, or one of its unescaped views: each character of a view was written as a stretch of
// the text, the stretches one after another; character i of the view stands at
// [at[i], at[i + 1]) of the text. The text itself has no table.
struct View {
  QString text;
  std::vector<qsizetype> at;
  int depth = 0;
  // Escapes are left in it that no view undoes (past the limit of views): what they hide is
  // unknown, so the stretches holding them go whole.
  bool unread = false;

  qsizetype startOf(qsizetype i) const { return depth == 0 ? i : at[i]; }
};

// The value of a hex digit, or -1.
int hexValue(QChar c);

// The text and its views; a view that would undo escapes past the limit of views is `unread`.
std::vector<View> viewsOf(const QString& text);

}  // namespace common::redaction
