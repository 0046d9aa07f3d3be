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

inline HttpTransportError networkFailure(const QNetworkReply& reply) {
  const QString phrase = networkFailurePhrase(reply.error());
  return HttpTransportError(
      phrase.isEmpty() ? reply.errorString() : phrase + QStringLiteral(": ") + reply.errorString(),
      failsBeforeSending(reply.error()));
}

}  // namespace platform
