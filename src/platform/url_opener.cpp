// Opens links with the desktop's default handler.
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace platform {

bool DesktopUrlOpener::open(const QUrl& url, bool external) {
  if (!external || !url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace platform
