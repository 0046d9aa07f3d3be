// A server on this thread's event loop that answers every request "200 {}" on kept-alive
// connections. It can close a connection once idle (a keep-alive time-out), or close a reused
// connection on the next request without answering: what a client sees when its pooled
// connection went stale just as it wrote to it.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace testing_support {

class KeepAliveHttpServer {
 public:
  std::optional<std::chrono::milliseconds> idleClose;
  bool dropReused = false;

  KeepAliveHttpServer() {
    listening_ = server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      ++connections_;
      auto pending = std::make_shared<QByteArray>();
      auto served = std::make_shared<int>(0);
      auto timer = new QTimer(socket);
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->disconnectFromHost(); });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
        *pending += socket->readAll();
        const qsizetype end = pending->indexOf("\r\n\r\n");
        if (end < 0) return;
        if (dropReused && *served > 0) {
          ++dropped_;
          socket->abort();
          return;
        }
        qint64 length = 0;
        for (const QByteArray& line : pending->left(end).split('\n')) {
          if (line.toLower().startsWith("content-length:")) {
            length = line.mid(15).trimmed().toLongLong();
          }
        }
        if (pending->size() < end + 4 + length) return;
        pending->remove(0, end + 4 + length);
        ++*served;
        ++requests_;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                      "Connection: keep-alive\r\n\r\n{}");
        if (idleClose) timer->start(*idleClose);
      });
    });
  }
  bool listening() const { return listening_; }
  QUrl url(const QString& path = QStringLiteral("/x")) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + path);
  }
  int requests() const { return requests_; }
  int connections() const { return connections_; }
  // Requests on a reused connection closed without an answer (dropReused).
  int dropped() const { return dropped_; }

 private:
  QTcpServer server_;
  bool listening_ = false;
  int requests_ = 0;
  int connections_ = 0;
  int dropped_ = 0;
};

}  // namespace testing_support
