// The help article row: icon tile, title, clamped summary and chevron; tinted on hover and focus.
#include "app/ui/help/help_article_tile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/glyph.h"
#include "app/ui/help/help_look.h"
#include "app/ui/help/icon_tile.h"
#include "app/ui/help/text_block.h"
#include "app/ui/foundation/clamped_label.h"

namespace ui {

// The icon name and the accent both come from the category's icon word, with "help" used when
// category is null. "help" is not in the look table, so such a tile gets the help_outline icon and
// the slate accent.
HelpArticleTile::HelpArticleTile(const HelpCenterArticle& article,
                                 const HelpCenterCategory* category, std::function<void()> onTap,
                                 QWidget* parent)
    : QAbstractButton(parent),
      articleId_(article.id()),
      icon_(helpIcon(category ? category->icon() : QStringLiteral("help"))) {
  setObjectName(QStringLiteral("marlune-help-article-") + article.id());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(article.title());
  // Height-for-width lets the parent layout give the wrapped title and summary the height they
  // need at the tile's width.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const QColor accent = helpColor(category ? category->icon() : QStringLiteral("help"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(12);
  row->addWidget(new IconTile(icon_, accent, 38), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new TextBlock(article.title(), TextRole::titleSmall, 1.3);
  title->setBold(true);
  title->setObjectName(QStringLiteral("marlune-help-article-title"));
  texts->addWidget(title);
  if (!article.summary().isEmpty()) {
    auto* summary = new ClampedLabel(article.summary(), 2);
    summary->setFont(textFont(TextRole::bodySmall));
    summary->setColor(mutedText(this));
    summary_ = summary;
    texts->addWidget(summary);
  }
  row->addLayout(texts, 1);
  row->addWidget(new Glyph(QStringLiteral("chevron_right"), 22, QColor()), 0, Qt::AlignVCenter);
  // This runs after every child exists, so all of them pass presses and hover through to the tile;
  // a child added later would not.
  for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// The button has no content of its own, so its hints come from its row layout.
QSize HelpArticleTile::sizeHint() const { return layout()->sizeHint(); }
QSize HelpArticleTile::minimumSizeHint() const { return layout()->minimumSize(); }
int HelpArticleTile::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void HelpArticleTile::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // The summary's muted colour follows a change of theme.
  if (summary_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange))
    summary_->setColor(mutedText(this));
}

// Draws nothing at rest. When hovered, focused or pressed, it fills a rounded rect with the
// primary colour at alpha 0.12 when pressed and 0.06 otherwise, and adds a 1.5 primary outline
// when focused; the 1-pixel inset keeps that outline inside the widget.
void HelpArticleTile::paintEvent(QPaintEvent*) {
  if (!underMouse() && !hasFocus() && !isDown()) return;
  const ColorTable& t = colorsOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(hasFocus() ? QPen(t.primary, 1.5) : Qt::NoPen);
  p.setBrush(withAlpha(t.primary, isDown() ? 0.12 : 0.06));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
}

}  // namespace ui
