// The views of a help article's body blocks: steps, bullets, callout, warning, FAQ, link and text.
#include "app/ui/help/help_article_block_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/api/control_plane/json.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/glyph.h"
#include "app/ui/help/help_card.h"
#include "app/ui/help/help_faq_row.h"
#include "app/ui/help/help_look.h"
#include "app/ui/help/text_block.h"

namespace ui {

namespace {

// The bottom margin under each block, which becomes the space between consecutive blocks.
constexpr int kBlockGap = 16;

QString itemText(const Json& item) { return control_plane::scalarText(item); }

// Keeps only the string items, in order. Items of any other JSON type are skipped, so step numbers
// count only the strings.
QStringList textItems(const HelpCenterBlock& block) {
  QStringList out;
  for (const Json& item : block.items()) {
    if (item.is_string()) out << itemText(item);
  }
  return out;
}

// The number of a step in a small teal circle.
class StepBadge : public QWidget {
 public:
  // The number is also set as the `number` property next to the fixed object name, so it can be
  // read from outside. The badge is a fixed 24-pixel circle.
  StepBadge(int number, QWidget* parent = nullptr) : QWidget(parent), number_(number) {
    setObjectName(QStringLiteral("marlune-help-step-number"));
    setProperty("number", number);
    setFixedSize(24, 24);
    QFont f = textFont(TextRole::labelMedium);
    f.setWeight(QFont::Bold);
    setFont(f);
  }
  int number() const { return number_; }

 protected:
  // Draws a filled circle in the tertiary colour with the number centred on it in the on-hue
  // colour.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorsOf(this).tertiary);
    p.drawEllipse(QRectF(rect()));
    p.setPen(colorsOf(this).onHue);
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

// A row: a leading widget aligned to the top, then the text.
QWidget* leadRow(QWidget* lead, QWidget* text, int leadTop = 0) {
  // The stretch below the lead widget keeps it at the top of the row when the text wraps onto
  // several lines. `leadTop` moves it down by that many pixels.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* leadBox = new QVBoxLayout;
  leadBox->setContentsMargins(0, leadTop, 0, 0);
  leadBox->addWidget(lead);
  leadBox->addStretch(1);
  layout->addLayout(leadBox);
  layout->addWidget(text, 1);
  return row;
}

// Numbers the steps from 1 in the order of `items`, with 10 pixels between rows.
QWidget* stepsView(const QStringList& items) {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 10);
  box->setObjectName(QStringLiteral("marlune-help-block-steps"));
  int number = 0;
  for (const QString& item : items) {
    auto* text = new TextBlock(item, TextRole::bodyMedium, 1.35);
    layout->addWidget(leadRow(new StepBadge(++number), text, 0));
  }
  return box;
}

QWidget* bulletsView(const QStringList& items) {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 8);
  box->setObjectName(QStringLiteral("marlune-help-block-bullets"));
  for (const QString& item : items) {
    // Each bullet gets an 18-pixel green check, set 1 pixel lower via `leadTop` so it lines up
    // with the text.
    auto* mark = new Glyph(QStringLiteral("check"), 18, helpHues().green);
    mark->setObjectName(QStringLiteral("marlune-help-bullet-check"));
    layout->addWidget(leadRow(mark, new TextBlock(item, TextRole::bodyMedium, 1.35), 1));
  }
  return box;
}

// A rounded box tinted with the accent: icon and bold text in the accent colour.
class CalloutBox : public QWidget {
 public:
  // A warning uses the amber accent and the warning icon; any other callout uses sky and the info
  // icon. The text is bold and drawn in the accent.
  CalloutBox(const QString& text, bool warning, QWidget* parent = nullptr)
      : QWidget(parent), accent_(warning ? helpHues().amber : helpHues().sky) {
    setObjectName(warning ? QStringLiteral("marlune-help-block-warning")
                          : QStringLiteral("marlune-help-block-callout"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto* glyph =
        new Glyph(warning ? QStringLiteral("warning") : QStringLiteral("info"), 20, accent_);
    glyph->setObjectName(QStringLiteral("marlune-help-callout-icon"));
    glyph->setProperty("icon", warning ? QStringLiteral("warning") : QStringLiteral("info"));
    // As in leadRow, the stretch pins the icon to the top next to text that wraps.
    auto* iconBox = new QVBoxLayout;
    iconBox->addWidget(glyph);
    iconBox->addStretch(1);
    layout->addLayout(iconBox);
    auto* body = new TextBlock(text, TextRole::bodyMedium, 1.35);
    body->setBold(true);
    body->setColor(TextColor::fixed, accent_);
    layout->addWidget(body, 1);
  }
  const QColor& accent() const { return accent_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border is the accent at 22% alpha and the fill the accent at 10%. Inset by half a pixel,
    // the 1-pixel pen falls on whole pixels and is not cut off at the edges.
    p.setPen(QPen(withAlpha(accent_, 0.22), 1));
    p.setBrush(withAlpha(accent_, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }

 private:
  QColor accent_;
};

// Items that are not objects are skipped. A missing question is shown as "Question" and a missing
// answer as empty text.
QWidget* faqView(const HelpCenterBlock& block) {
  QVBoxLayout* layout;
  QWidget* box = columnBox(&layout, 0);
  box->setObjectName(QStringLiteral("marlune-help-block-faq"));
  for (const Json& item : block.items()) {
    if (!item.is_object()) continue;
    const auto question = item.find("question");
    const auto answer = item.find("answer");
    layout->addWidget(
        new HelpFaqRow(question == item.end() ? QStringLiteral("Question") : itemText(*question),
                       answer == item.end() ? QString() : itemText(*answer)));
  }
  return box;
}

QWidget* linkView(const HelpCenterBlock& block) {
  // Shown as text only: a document's addresses are never opened.
  auto* text = new TextBlock(block.text(), TextRole::bodyMedium, 1.35);
  text->setObjectName(QStringLiteral("marlune-help-block-link"));
  text->setBold(true);
  text->setColor(TextColor::fixed, helpHues().sky);
  return text;
}

// Plain text gets a line height of 1.45, against 1.35 for the other text blocks.
QWidget* textView(const HelpCenterBlock& block) {
  auto* text = new TextBlock(block.text(), TextRole::bodyMedium, 1.45);
  text->setObjectName(QStringLiteral("marlune-help-block-text"));
  return text;
}

}  // namespace

// Matches exact, case-sensitive names only. Any other type, the empty one included, is shown as
// plain text.
HelpArticleBlockView::Kind HelpArticleBlockView::kindOf(const QString& type) {
  static const std::pair<const char*, Kind> names[] = {
      {"steps", Kind::steps},     {"bullets", Kind::bullets}, {"callout", Kind::callout},
      {"warning", Kind::warning}, {"faq", Kind::faq},         {"link", Kind::link},
  };
  for (const auto& [name, kind] : names) {
    if (type == QLatin1String(name)) return kind;
  }
  return Kind::text;
}

// The kind is decided once, from the block's type. The bottom margin of kBlockGap sets this block
// apart from the next.
HelpArticleBlockView::HelpArticleBlockView(const HelpCenterBlock& block, QWidget* parent)
    : QWidget(parent), kind_(kindOf(block.type())) {
  setObjectName(QStringLiteral("marlune-help-block"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, kBlockGap);
  layout->setSpacing(0);
  QWidget* view = nullptr;
  switch (kind_) {
    case Kind::steps:
      view = stepsView(textItems(block));
      break;
    case Kind::bullets:
      view = bulletsView(textItems(block));
      break;
    case Kind::callout:
    case Kind::warning:
      view = new CalloutBox(block.text(), kind_ == Kind::warning);
      break;
    case Kind::faq:
      view = faqView(block);
      break;
    case Kind::link:
      view = linkView(block);
      break;
    case Kind::text:
      view = textView(block);
      break;
  }
  layout->addWidget(view);
}

}  // namespace ui
