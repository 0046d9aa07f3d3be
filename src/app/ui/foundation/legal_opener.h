// Opens the product's legal pages (terms, privacy) for a screen, and tells the user through the
// screen's message area when no browser would take the link.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/url_opener.h"

namespace ui {

// Tries an in-app view first, then an external application; errors of either are ignored.
// True as soon as one reports success.
QCoro::Task<bool> openLegalUrl(platform::UrlOpener& opener, QString url);

// The same for a screen: when nothing opened the link, the message area of the screen (looked
// up before anything else) says so. Never raises.
QCoro::Task<> openLegalUrlFromScreen(QPointer<QWidget> screen, platform::UrlOpener& opener,
                                     QString url);

// The message shown when a link could not be opened.
QString couldNotOpenMessage(const QString& url);

// The product web site's pages, on the host set at build time.
QString termsOfServiceUrl();
QString privacyPolicyUrl();

}  // namespace ui
