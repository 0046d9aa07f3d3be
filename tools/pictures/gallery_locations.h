// The gallery's pictures of the location browser: the dashboard's dense column in a few states
// and the full-page chooser.
#pragma once

#include <QString>

#include "app/ui/foundation/theme.h"
#include "platform/clock.h"

namespace ui {

// Saves OUT_DIR/locations-column-<light|dark>.png and OUT_DIR/locations-page-<light|dark>.png;
// false when a file cannot be written.
bool saveLocationGallery(const QString& outDir, platform::Timers& timers);

}  // namespace ui
