/*
 * Builds the shared window: a themed widget whose backdrop holds the sidebar and a stretching
 * content viewport in a row, with the backdrop placed directly or as the base page of a PageStack
 * when stacked. setPage fills the viewport under a key made from the nav value. pictureServer
 * makes one online WireGuard location.
 */
#include "picture_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/api/control_plane/profile_tags.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/home/app_backdrop.h"
#include "app/ui/home/desktop_content_viewport.h"
#include "app/ui/home/sidebar.h"

using namespace ui;

PictureFrame::PictureFrame(Brightness brightness, QSize size, AppNav nav, bool stacked)
    : nav_(nav) {
  applyTheme(&window, brightness, false);
  window.resize(size);
  auto* backdrop = new AppBackdrop;
  auto* inner = new QHBoxLayout(backdrop);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  inner->addWidget(new Sidebar(nav, {}));
  viewport = new DesktopContentViewport;
  // A stretch of 1 gives the viewport all the width the sidebar leaves.
  inner->addWidget(viewport, 1);
  if (stacked) {
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    stack = new PageStack(backdrop);
    outer->addWidget(stack);
  } else {
    auto* outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(backdrop);
  }
}

void PictureFrame::setPage(QWidget* page, bool scrollable) {
  viewport->setPage(page, scrollable,
                    QStringLiteral("desktop-content-") + toString(nav_) + QStringLiteral("-page"));
}

VpnServer pictureServer(const QString& id, const QString& city, const QString& country,
                        const QString& code, int latency) {
  namespace t = profile_tags;
  // Only two tags, the backend tag and the location name, so these servers carry no region, group
  // or categories.
  QStringList tags{QString(t::kBackend), QString(t::kLocationName) + u':' + city};
  return VpnServer(
      VpnProfile(id, city, VpnProtocol::wireGuard, country, city, code, QString(), tags, false, {}),
      latency, ServerHealthStatus::online);
}
