// The content viewport: a page laid out to the window's height fills it while it fits and
// scrolls, rather than being squeezed, in a window shorter than the page can be.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "app/ui/home/desktop_content_viewport.h"

namespace {

constexpr int kPageMinimum = 700;
constexpr int kViewportMargins = 44;  // 22 above and below the page

struct ViewportCase {
  const char* name;
  bool scrollable;
  int height;
  bool scrolls;
};

TEST(DesktopContentViewportTest, FillsWhileItFitsAndScrollsInsteadOfSqueezing) {
  const ViewportCase cases[] = {
      {"fixed page in a tall window fills it", false, 900, false},
      {"fixed page in a short window keeps its minimum", false, 400, true},
      {"scrolling page in a short window", true, 400, true},
      {"scrolling page that fits", true, 900, false},
  };
  for (const ViewportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::DesktopContentViewport viewport;
    auto* page = new QWidget;
    page->setMinimumHeight(kPageMinimum);
    viewport.setPage(page, c.scrollable, QStringLiteral("desktop-content-test"));
    viewport.resize(800, c.height);
    viewport.show();
    QApplication::processEvents();

    EXPECT_EQ(viewport.scrollable(), c.scrollable);
    EXPECT_GE(page->height(), kPageMinimum);
    auto* area = viewport.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
    if (!c.scrollable && !c.scrolls) {
      EXPECT_EQ(page->height(), c.height - kViewportMargins);
    }
  }
}

// A page is built in its place: under the window's style sheet from its first line, rather than
// polished and measured in the platform's style first and again once it is moved in.
TEST(DesktopContentViewportTest, BuildsThePageInItsPlaceUnderTheWindowsStyle) {
  QWidget window;
  window.setStyleSheet(QStringLiteral("QLabel { color: #123456; }"));
  auto* viewport = new ui::DesktopContentViewport(&window);
  viewport->setPage(new QWidget, false, QStringLiteral("desktop-content-before"));
  QWidget* place = nullptr;
  const QStyle* styleWhenBuilt = nullptr;
  QWidget* page = nullptr;
  viewport->setPage(
      [&](QWidget* parent) {
        place = parent;
        page = new QWidget(parent);
        styleWhenBuilt = page->style();
        return page;
      },
      true, QStringLiteral("desktop-content-test"));
  ASSERT_NE(place, nullptr);
  EXPECT_TRUE(viewport->isAncestorOf(place));
  EXPECT_EQ(styleWhenBuilt, window.style());
  EXPECT_EQ(viewport->page(), page);
  EXPECT_EQ(page->parentWidget(), place);
  EXPECT_TRUE(viewport->scrollable());
}

}  // namespace
