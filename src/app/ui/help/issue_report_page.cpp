// The issue-report page's frame, note and form.
#include "app/ui/help/issue_report_page.h"

#include <QHBoxLayout>

#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/help/icon_tile.h"
#include "app/ui/help/pushed_page.h"
#include "app/ui/help/text_block.h"

namespace ui {

IssueReportPage::IssueReportPage(Callbacks callbacks, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-issue-report-page"));
  auto* outer = new QVBoxLayout(this);
  // The outer layout has no margins, so the pushed frame and its backdrop fill the whole page.
  outer->setContentsMargins(0, 0, 0, 0);
  // QWIDGETSIZE_MAX lets the card column take the full width, and false keeps the title bold. The
  // last name goes to the frame's back button.
  auto* frame = new PushedPage(
      QStringLiteral("Report issue"), QStringLiteral("Send diagnostics to Marlune support."),
      TextRole::titleLarge, false, QWIDGETSIZE_MAX, QStringLiteral("marlune-issue-back"));
  outer->addWidget(frame);

  auto* note = new QWidget;
  auto* noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(0, 0, 0, 0);
  noteRow->setSpacing(14);
  // The tile is aligned to the top, so it stays beside the first line when the note wraps onto
  // several lines.
  noteRow->addWidget(new IconTile(QStringLiteral("privacy_tip"), colorsOf(this).indigo, 40), 0,
                     Qt::AlignTop);
  auto* noteText = new TextBlock(QStringLiteral("We attach recent client diagnostics after "
                                                "removing private keys, tokens, passwords, and "
                                                "payment data."),
                                 TextRole::bodyMedium, 1.4);
  noteText->setColor(TextColor::muted);
  noteRow->addWidget(noteText, 1);
  frame->column()->addWidget(new Panel(note, QMargins(18, 18, 18, 18), 20));

  // The callbacks move into the form. The page keeps the form so that form() can return it, while
  // the column holds the panel that wraps it.
  form_ = new IssueReportForm(std::move(callbacks));
  frame->column()->addWidget(new Panel(form_, QMargins(20, 20, 20, 20), 20));
}

}  // namespace ui
