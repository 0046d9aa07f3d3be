// A backend on this thread's event loop that answers one path in a hostile way and every other
// path it knows with its good answer, counting the requests per path: for tests of what a client
// takes as a success. It can also take connections and never say a word, which an https client
// sees as a TLS handshake that never completes.
#pragma once

#include <sys/socket.h>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <map>
#include <memory>
#include <string>

namespace testing_support {

// The ways an answer can fail to be one.
enum class BadAnswer {
  moved301,
  found302,
  temporaryRedirect307,
  permanentRedirect308,
  noContent204,
  empty200,
  html200,
  jsonNull,
  emptyList,
  withoutMembers,  // an object without the members the answer must hold
  wrongTypes,      // the members, of the wrong types
  cutShort,        // a body shorter than its announced length, then the connection closes
  pastCap,         // a body longer than the client takes
  resetAfterHead,  // the head, then a reset
  endlessHead,     // a head that never ends
  closeOnRequest,  // the request taken, the connection closed without a word
  silent,          // connections taken and never answered (no TLS handshake, no HTTP)
};

inline const char* name(BadAnswer kind) {
  switch (kind) {
    case BadAnswer::moved301:
      return "301";
    case BadAnswer::found302:
      return "302";
    case BadAnswer::temporaryRedirect307:
      return "307";
    case BadAnswer::permanentRedirect308:
      return "308";
    case BadAnswer::noContent204:
      return "204";
    case BadAnswer::empty200:
      return "empty 200";
    case BadAnswer::html200:
      return "HTML 200";
    case BadAnswer::jsonNull:
      return "null";
    case BadAnswer::emptyList:
      return "[]";
    case BadAnswer::withoutMembers:
      return "object without the members";
    case BadAnswer::wrongTypes:
      return "members of wrong types";
    case BadAnswer::cutShort:
      return "body cut short";
    case BadAnswer::pastCap:
      return "body past the cap";
    case BadAnswer::resetAfterHead:
      return "reset after the head";
    case BadAnswer::endlessHead:
      return "head that never ends";
    case BadAnswer::closeOnRequest:
      return "closed on the request";
    case BadAnswer::silent:
      return "handshake that never completes";
  }
  return "?";
}

// The status and body an answer kind is made of, where it is an HTTP answer of its own.
struct AnswerParts {
  int status = 200;
  QByteArray body;
};

class HostileHttpServer {
 public:
  // Bodies for the kinds that need the endpoint's own: its good answer (also sent with the
  // redirects, which must not count however good their body), one without its members and one
  // with them of the wrong types. `pastCapBytes` is what the body past the cap is padded to.
  struct Bodies {
    QByteArray good;
    QByteArray withoutMembers = R"({"status":"ok"})";
    QByteArray wrongTypes;
    qint64 pastCapBytes = 0;
  };

  static AnswerParts parts(BadAnswer kind, const Bodies& bodies) {
    switch (kind) {
      case BadAnswer::moved301:
        return {301, bodies.good};
      case BadAnswer::found302:
        return {302, bodies.good};
      case BadAnswer::temporaryRedirect307:
        return {307, bodies.good};
      case BadAnswer::permanentRedirect308:
        return {308, bodies.good};
      case BadAnswer::noContent204:
        return {204, {}};
      case BadAnswer::empty200:
        return {200, {}};
      case BadAnswer::html200:
        return {200, "<!doctype html><html><body>Sign in to the Wi-Fi</body></html>"};
      case BadAnswer::jsonNull:
        return {200, "null"};
      case BadAnswer::emptyList:
        return {200, "[]"};
      case BadAnswer::withoutMembers:
        return {200, bodies.withoutMembers};
      case BadAnswer::wrongTypes:
        return {200, bodies.wrongTypes};
      default:
        return {200, bodies.good};
    }
  }

  // A server whose every connection stays silent.
  HostileHttpServer() : HostileHttpServer(std::string(), BadAnswer::silent, {}) {}
  // `path` (without the query) is answered as `kind` says.
  HostileHttpServer(std::string path, BadAnswer kind, Bodies bodies)
      : path_(std::move(path)), kind_(kind), bodies_(std::move(bodies)) {
    listening_ = server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
  }
  // Every other path this server answers with status 200 and `body`.
  void answer(const std::string& path, QByteArray body) { good_[path] = std::move(body); }

  bool listening() const { return listening_; }
  QString origin(const char* scheme = "http") const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(server_.serverPort());
  }
  int requestsTo(const std::string& path) const {
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
  }
  int connections() const { return connections_; }

 private:
  static QByteArray head(int status, qint64 length) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Type: application/json\r\nLocation: /elsewhere/\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
  }

  void serve(QTcpSocket* socket) {
    ++connections_;
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
      *pending += socket->readAll();
      if (kind_ == BadAnswer::silent) return pending->clear();
      for (;;) {
        const qsizetype end = pending->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = pending->left(end).split('\n');
        qint64 length = 0;
        for (const QByteArray& line : lines) {
          if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
        }
        if (pending->size() < end + 4 + length) return;
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        std::string path = requestLine.value(1).toStdString();
        path = path.substr(0, path.find('?'));
        pending->remove(0, end + 4 + length);
        ++requests_[path];
        if (path == path_) {
          if (!respondBadly(socket)) return;
        } else {
          const QByteArray body =
              good_.count(path) ? good_[path] : QByteArray(R"({"error":"not found"})");
          socket->write(head(good_.count(path) ? 200 : 404, body.size()) + body);
        }
      }
    });
  }

  // False when the connection is done with.
  bool respondBadly(QTcpSocket* socket) {
    const AnswerParts answer = parts(kind_, bodies_);
    switch (kind_) {
      case BadAnswer::cutShort:
        socket->write(head(200, answer.body.size() + 64) +
                      answer.body.left(answer.body.size() / 2));
        socket->disconnectFromHost();
        return false;
      case BadAnswer::pastCap: {
        QByteArray body = answer.body;
        body += QByteArray(std::max<qint64>(bodies_.pastCapBytes - body.size(), 0), ' ');
        socket->write(head(200, body.size()) + body);
        return true;
      }
      case BadAnswer::resetAfterHead: {
        socket->write(head(200, answer.body.size() + 64));
        socket->flush();
        // No lingering: the close sends a reset, not an orderly end.
        const linger hard{1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                     sizeof hard);
        socket->abort();
        return false;
      }
      case BadAnswer::endlessHead:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
        return false;
      case BadAnswer::closeOnRequest:
        socket->disconnectFromHost();
        return false;
      default:
        socket->write(head(answer.status, answer.body.size()) + answer.body);
        return true;
    }
  }

  QTcpServer server_;
  bool listening_ = false;
  std::string path_;
  BadAnswer kind_;
  Bodies bodies_;
  std::map<std::string, QByteArray> good_;
  std::map<std::string, int> requests_;
  int connections_ = 0;
};

}  // namespace testing_support
