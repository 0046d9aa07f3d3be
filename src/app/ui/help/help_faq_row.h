// One question of a help article's FAQ, folding its answer open and shut.
#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace ui {

class TextBlock;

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

}  // namespace ui
