// How both HTTP transports turn a failed QNetworkReply into an HttpTransportError: the plain
// phrase the connection controller recognises a network failure by, then Qt's own message.
#pragma once

#include <QNetworkReply>

#include "platform/http_transport.h"

namespace platform {

inline QString networkFailurePhrase(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("Failed host lookup");
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
    // The server closed the connection without answering, and the request is not sent again.
    case QNetworkReply::ContentReSendError:
      return QStringLiteral("Connection reset");
    case QNetworkReply::TimeoutError:
      return QStringLiteral("Connection timed out");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
      return QStringLiteral("Network is unreachable");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("HandshakeException");
    default:
      return {};
  }
}

// Failures that come before a byte of the request is written.
inline bool failsBeforeSending(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::ConnectionRefusedError ||
         error == QNetworkReply::HostNotFoundError ||
         error == QNetworkReply::SslHandshakeFailedError;
}

// The connection closed without an answer: the server dropped it, or Qt's own re-send of the
// request on a stale connection was refused.
inline bool closesUnanswered(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::RemoteHostClosedError ||
         error == QNetworkReply::ContentReSendError;
}

// `requestWritten`: false when the request provably had not gone to the connection yet (an
// https connection before its handshake completed), so a failure left nothing on the wire,
// whatever Qt calls it. `answered`: a response head came.
inline HttpTransportError networkFailure(const QNetworkReply& reply, bool requestWritten = true,
                                         bool answered = false) {
  const QString phrase = networkFailurePhrase(reply.error());
  const QString detail = reply.errorString();
  // Qt's message is often the phrase itself ("Connection refused"): said once.
  const bool same = detail.startsWith(phrase, Qt::CaseInsensitive);
  return HttpTransportError(phrase.isEmpty() || same ? (detail.isEmpty() ? phrase : detail)
                                                     : phrase + QStringLiteral(": ") + detail,
                            failsBeforeSending(reply.error()) || !requestWritten,
                            !answered && closesUnanswered(reply.error()));
}

}  // namespace platform
