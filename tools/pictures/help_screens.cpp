// Renders the help center, an article with every kind of block and the issue-report form from
// the development backend's document, light and dark, to PNG files so a person can look them
// over: marlune-ui-pictures help OUT_DIR
#include "pictures.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/ui/foundation/theme.h"
#include "app/ui/foundation/message_area.h"
#include "app/ui/foundation/page_stack.h"
#include "app/ui/help/help_article_page.h"
#include "app/ui/help/help_page_view.h"
#include "help_center_document.h"
#include "picture_frame.h"
#include "platform/clock.h"

using namespace ui;

namespace {

// The backend's document plus one article that holds every kind of block.
HelpCenterContent showcase() {
  // Starts from the development backend's document and appends one article to the end of its
  // articles array. The FAQ block's items are question and answer objects, and the link block's
  // URL sits in its items.
  Json doc = dev_backend::helpCenterDocument();
  Json faq = Json::array({Json{{"question", "Does the kill switch slow me down?"},
                               {"answer", "No. It only acts when the tunnel drops."}},
                          Json{{"question", "Can I use it with split tunnelling?"},
                               {"answer", "Yes, excluded apps keep their own route."}}});
  doc["articles"].push_back(Json{
      {"id", "every-block"},
      {"category_id", "privacy"},
      {"title", "Keeping traffic inside the tunnel"},
      {"summary", "How the kill switch, DNS protection and the protocol choice work together."},
      {"tags", {"kill switch", "dns", "leak", "privacy", "wireguard", "openvpn", "ipv6", "extra"}},
      {"sort_order", 0},
      {"body",
       {Json{{"type", "paragraph"},
             {"text",
              "Three settings decide whether anything can leave your device outside "
              "the tunnel. This article shows how they fit together."}},
        Json{{"type", "steps"},
             {"items",
              {"Open Settings and turn on the kill switch.", "Choose a DNS protection profile.",
               "Connect, then check that the status shows PROTECTED."}}},
        Json{{"type", "bullets"},
             {"items",
              {"Traffic is blocked while the tunnel is down.", "DNS goes through the tunnel.",
               "IPv6 is handled like IPv4."}}},
        Json{{"type", "callout"}, {"text", "The kill switch stays on after a restart."}},
        Json{{"type", "warning"},
             {"text", "Captive portals in hotels may need the kill switch off to sign in."}},
        Json{{"type", "faq"}, {"items", faq}},
        Json{{"type", "link"},
             {"text", "marlune.example/privacy-policy"},
             {"items", {"https://marlune.example/privacy-policy"}}},
        Json{{"type", "note"},
             {"text", "A block of a type the app does not know reads as text."}}}},
      {"related_article_ids", {"kill-switch", "dns-protection", "no-such-article"}}});
  // The whole document is parsed at once, so every call returns a fresh content value.
  return HelpCenterContent::fromJson(doc);
}

// Both content sources return the same showcase without waiting, so the page has content on its
// first settle.
QCoro::Task<std::optional<HelpCenterContent>> cachedContent() { co_return showcase(); }
QCoro::Task<HelpCenterContent> networkContent() { co_return showcase(); }
// Every report fails with the same message, so sending the form always ends in its failed state.
QCoro::Task<HelpIssueReportResult> sendReport(HelpIssueReportSubmission) {
  co_return HelpIssueReportResult(false, QStringLiteral("No connection to the server."));
}

// Refuses every URL by returning false.
class NoOpener : public platform::UrlOpener {
 public:
  bool open(const QUrl&, bool) override { return false; }
};

// The home window around the help page: backdrop, sidebar and the scrolling viewport, under a
// page stack for the pushed pages.
struct Window : PictureFrame {
  HelpPageView* help;

  // The frame is stacked, so stack is set and the pushed article and issue-report pages have
  // somewhere to go. The window is shown and settled before the caller acts on it.
  Window(Brightness brightness, QSize size, platform::Timers& timers, NoOpener& opener)
      : PictureFrame(brightness, size, AppNav::help, true) {
    HelpPageView::Callbacks callbacks{&cachedContent, &networkContent, &sendReport};
    help = new HelpPageView(callbacks, opener);
    setPage(help, true);
    new MessageArea(&window, timers);
    window.show();
    settle();
  }
  // A fixed four rounds of event processing, which must be enough for layout and painting before
  // each grab.
  static void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  // Settles first so changes made just before the call are painted. The result of the save is
  // ignored.
  void save(const QString& path) {
    settle();
    window.grab().save(path);
  }
};

}  // namespace

int helpPictures(int argc, char** argv) {
  QApplication app(argc, argv);
  loadFonts();
  // With no folder argument, the pictures go to the current directory.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  platform::QtTimers timers;
  NoOpener opener;

  // Each window lives in its own scope, so it is destroyed before the next one is built.
  for (const auto& [brightness, name] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(name));
    {
      Window w(brightness, {1240, 1400}, timers, opener);
      w.save(out + "/help-center" + suffix);
      // "zzz" is typed into the search field to show the no-match state, then the window is
      // shortened to 900.
      w.help->findChild<QLineEdit*>("marlune-help-search")->setText("zzz");
      w.window.resize(1240, 900);
      w.save(out + "/help-center-no-match" + suffix);
    }
    {
      Window w(brightness, {1240, 1240}, timers, opener);
      const HelpCenterContent content = showcase();
      // Takes the first article of the parsed content and pushes its page onto the stack.
      const auto& article = content.articles().front();
      w.stack->push(new HelpArticlePage({content, article}, {}));
      Window::settle();
      // The first question open, the second shut.
      if (auto* q =
              w.stack->currentWidget()->findChild<QAbstractButton*>("marlune-help-faq-question"))
        q->click();
      w.save(out + "/help-article" + suffix);
    }
    {
      Window w(brightness, {1240, 820}, timers, opener);
      // Opens the form, which this code then reads as the stack's current widget.
      w.help->openIssueReport(w.help);
      w.save(out + "/issue-report" + suffix);
      auto* page = w.stack->currentWidget();
      page->findChild<QLineEdit*>("marlune-issue-email")->setText("me@example.org");
      page->findChild<QLineEdit*>("marlune-issue-subject")->setText("No internet after connect");
      page->findChild<QPlainTextEdit*>("marlune-issue-description")
          ->setPlainText("WireGuard says connected, but no page loads.");
      // Sending calls sendReport, which always fails, so the next picture shows the error. save
      // settles first, so the result has arrived by then.
      page->findChild<QPushButton*>("marlune-issue-send")->click();
      // Narrowing to 560 shows the failed form in its tight layout.
      w.window.resize(560, 1000);
      w.save(out + "/issue-report-failed-narrow" + suffix);
    }
  }
  return 0;
}
