// What the home layout hands the settings page: its values read from the controller, and its
// callbacks bound to the controller's operations. The page itself never sees the controller.
#pragma once

#include <functional>

#include "app/home/home_page.h"
#include "app/ui/settings/settings_page_view.h"

namespace ui {

// A threat map of the controller (key to bool) as the page reads it; other values read as off.
ThreatToggleValues threatToggleValues(const Json& toggles);

SettingsPageView::Inputs settingsPageInputs(const HomePageState& page, ThemeMode themeMode);

// `onThemeModeChanged` is the application root's, which switches and saves the theme;
// `onLocalDataCleared`, when given, runs after a local reset that succeeded.
SettingsPageView::Callbacks settingsPageCallbacks(HomePageState& page,
                                                  std::function<void(ThemeMode)> onThemeModeChanged,
                                                  std::function<void()> onLocalDataCleared = {});

}  // namespace ui
