// The section's body: its texts, the divider and the content.
#include "app/ui/foundation/settings_section.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// Dividers take their colour from the theme's style sheet, so they follow a theme change.

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setProperty("divider", true);
  return line;
}

QWidget* sectionBody(const QString& title, const QString& description, QWidget* child) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* heading = plainLabel(title, TextRole::titleMedium, body);
  heading->setObjectName(QStringLiteral("marlune-settings-section-title"));
  layout->addWidget(heading);
  layout->addSpacing(4);
  layout->addWidget(
      plainLabel(description, TextRole::bodyMedium, body, {.wrap = true, .muted = true}));
  layout->addSpacing(14);
  layout->addWidget(divider(body));
  layout->addSpacing(6);
  layout->addWidget(child);
  return body;
}

}  // namespace

SettingsSection::SettingsSection(const QString& title, const QString& description, QWidget* child,
                                 QWidget* parent)
    : Panel(sectionBody(title, description, child), QMargins(20, 18, 20, 14), 24, parent) {}

}  // namespace ui
