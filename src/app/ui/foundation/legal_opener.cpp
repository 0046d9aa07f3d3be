// The legal-page opener.
#include "app/ui/foundation/legal_opener.h"

#include <QUrl>

#include "app/ui/foundation/message_area.h"

#ifndef MARLUNE_WEBSITE_HOST
// Pasted into the page URLs below by string-literal concatenation, so a build-time value must
// itself be a bare string literal, like the default.
#define MARLUNE_WEBSITE_HOST "marlune-vpn.example"
#endif

namespace ui {

QCoro::Task<bool> openLegalUrl(platform::UrlOpener& opener, QString url) {
  // A string that strict parsing rejects yields false without the opener ever being called.
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) co_return false;
  // Two tries in order: false asks for the in-app view, true for an external application. A false
  // result or a throw from the first still leads to the second.
  for (const bool external : {false, true}) {
    try {
      if (opener.open(parsed, external)) co_return true;
    } catch (...) {
      // The next way of opening may still work.
    }
  }
  co_return false;
}

QCoro::Task<> openLegalUrlFromScreen(QPointer<QWidget> screen, platform::UrlOpener& opener,
                                     QString url) {
  // Looked up before the await, while the screen still exists. The QPointer goes null if the area
  // is destroyed while the open is pending, and then no message is shown.
  QPointer<MessageArea> area = screen ? MessageArea::of(screen) : nullptr;
  const bool opened = co_await openLegalUrl(opener, url);
  if (!opened && area) area->showMessage(couldNotOpenMessage(url));
}

QString couldNotOpenMessage(const QString& url) {
  return QStringLiteral("Could not open ") + url + QStringLiteral(". Open it in your browser.");
}

QString termsOfServiceUrl() {
  return QStringLiteral("https://" MARLUNE_WEBSITE_HOST "/terms-of-service");
}

QString privacyPolicyUrl() {
  return QStringLiteral("https://" MARLUNE_WEBSITE_HOST "/privacy-policy");
}

}  // namespace ui
