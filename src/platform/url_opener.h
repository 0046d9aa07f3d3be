// Opens a link for the user.
#pragma once

#include <QUrl>

namespace platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // `external` asks for the system's application rather than an in-app view. False when
  // nothing could open it.
  virtual bool open(const QUrl& url, bool external) = 0;
};

// The desktop has no in-app browser view: only the external mode opens (the default browser).
class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const QUrl& url, bool external) override;
};

}  // namespace platform
