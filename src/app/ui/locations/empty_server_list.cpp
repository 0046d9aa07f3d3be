// The empty state of the location list: an icon and two lines of text.
#include "app/ui/locations/empty_server_list.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"
#include "app/ui/locations/glyph.h"
#include "app/ui/locations/server_view_parts.h"

namespace ui::server_view {

EmptyServerList::EmptyServerList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("marlune-locations-empty"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 28, 16, 28);
  column->setSpacing(8);
  // This stretch and the one at the end centre the icon and text vertically in the space the list
  // leaves.
  column->addStretch(1);
  column->addWidget(new Glyph(QStringLiteral("travel_explore"), 40, mutedOf, this), 0,
                    Qt::AlignHCenter);
  auto* title = plainLabel(QStringLiteral("No locations available"), TextRole::titleSmall, this);
  title->setFont(boldFont(TextRole::titleSmall));
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  auto* hint = plainLabel(QStringLiteral("Waiting for backend catalog or imported configs."),
                          TextRole::bodySmall, this);
  // Marked muted through a dynamic property, the same way the browser marks its count label.
  hint->setProperty("muted", true);
  // Word wrap lets the long hint break across lines in a narrow column instead of widening it.
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignHCenter);
  column->addWidget(hint);
  column->addStretch(1);
}

}  // namespace ui::server_view
