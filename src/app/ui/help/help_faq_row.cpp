// The FAQ row: a checkable question header with a chevron, and the answer it shows.
#include "app/ui/help/help_faq_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/theme.h"
#include "app/ui/help/glyph.h"
#include "app/ui/help/text_block.h"

namespace ui {

namespace {

class FaqHeader : public QAbstractButton {
 public:
  // Question headers are checkable buttons: each click flips the checked state, which the row
  // turns into showing or hiding the answer. The question text and chevron ignore the mouse so
  // every click lands on the button itself.
  FaqHeader(const QString& question, QWidget* parent = nullptr) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("marlune-help-faq-question"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(question);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(10);
    auto* text = new TextBlock(question, TextRole::titleSmall, 1.35);
    text->setBold(true);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    chevron_ = new Glyph(QStringLiteral("expand_more"), 22, QColor());
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron_, 0, Qt::AlignTop);
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

 protected:
  // Draws nothing but a rounded primary-coloured ring while the header has keyboard focus;
  // otherwise the children are all that shows.
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colorsOf(this).primary, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
  // Runs when the checked state is set in code (for example by setChecked), so the chevron still
  // matches when no click happened.
  void checkStateSet() override { sync(); }
  // Runs on a click: the base class flips the state first, then the chevron is picked from the new
  // state.
  void nextCheckState() override {
    QAbstractButton::nextCheckState();
    sync();
  }

 private:
  void sync() {
    chevron_->setIcon(isChecked() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
  }
  Glyph* chevron_;
};

}  // namespace

// Starts folded: the answer box is hidden, and the header's toggled signal drives the box's
// visibility from then on, so the answer shows exactly while the header is checked.
HelpFaqRow::HelpFaqRow(const QString& question, const QString& answer, QWidget* parent)
    : QWidget(parent), question_(question), answer_(answer) {
  setObjectName(QStringLiteral("marlune-help-faq"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new FaqHeader(question);
  layout->addWidget(header_);
  answerText_ = new TextBlock(answer, TextRole::bodyMedium, 1.4);
  answerText_->setObjectName(QStringLiteral("marlune-help-faq-answer"));
  answerText_->setColor(TextColor::muted);
  auto* answerBox = new QWidget;
  auto* answerLayout = new QVBoxLayout(answerBox);
  // The 12 bottom margin lives on the wrapper box, so it disappears along with the answer when the
  // row folds.
  answerLayout->setContentsMargins(0, 0, 0, 12);
  answerLayout->addWidget(answerText_);
  answerBox->setVisible(false);
  layout->addWidget(answerBox);
  connect(header_, &QAbstractButton::toggled, answerBox, &QWidget::setVisible);
}

bool HelpFaqRow::expanded() const { return header_->isChecked(); }

}  // namespace ui
