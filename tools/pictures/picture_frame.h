// What the picture sets share: the app window around one page, drawn as the home frame draws it,
// and the sample locations the dashboard pictures list.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include "app/home/home_state_models.h"
#include "app/ui/foundation/theme.h"

namespace ui {
class DesktopContentViewport;
class PageStack;
}  // namespace ui

// The themed window with the backdrop, the sidebar showing `nav` as current and the content
// viewport. With `stacked` the backdrop is the base page of a page stack, for pages that push
// pages of their own.
struct PictureFrame {
  PictureFrame(ui::Brightness brightness, QSize size, AppNav nav, bool stacked = false);
  // Puts `page` into the viewport under the key the home frame gives the page of `nav`.
  void setPage(QWidget* page, bool scrollable);

  QWidget window;
  ui::DesktopContentViewport* viewport;
  ui::PageStack* stack = nullptr;

 private:
  AppNav nav_;
};

// A backend location with one WireGuard server, online with `latency` ms.
VpnServer pictureServer(const QString& id, const QString& city, const QString& country,
                        const QString& code, int latency);
