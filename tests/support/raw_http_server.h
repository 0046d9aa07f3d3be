// Fixed answers on the wire for transport tests: a server on this thread's event loop that
// answers with given bytes (and may close mid-body), and the pieces such an answer is made of.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <optional>
#include <utility>

namespace testing_support {

// Answers the first request with fixed bytes and then closes the connection or keeps it open:
// for answers that break off after their head.
class RawHttpServer {
 public:
  RawHttpServer(QByteArray answer, bool closeAfter) : answer_(std::move(answer)) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, closeAfter] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { peerClosed_ = true; });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, closeAfter] {
        request_ += socket->readAll();
        if (!request_.contains("\r\n\r\n") || answered_) return;
        answered_ = true;
        socket->write(answer_);
        socket->flush();
        if (closeAfter) socket->disconnectFromHost();
      });
    });
  }
  QUrl url() const { return QUrl(origin() + QStringLiteral("/x")); }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  bool answered() const { return answered_; }
  bool peerClosed() const { return peerClosed_; }

 private:
  QTcpServer server_;
  QByteArray answer_;
  QByteArray request_;
  bool answered_ = false;
  bool peerClosed_ = false;
};

// `text` as one gzip stream.
inline QByteArray gzipped(const QByteArray& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(text.size()))),
                 Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.truncate(static_cast<qsizetype>(z.total_out));
  deflateEnd(&z);
  return out;
}

// A 200 head announcing `length` body bytes (none: the close ends the body) in `encoding`.
inline QByteArray okHead(std::optional<qint64> length, QByteArray encoding = {}) {
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  if (!encoding.isEmpty()) head += "Content-Encoding: " + encoding + "\r\n";
  head += length ? "Content-Length: " + QByteArray::number(*length) + "\r\n"
                 : QByteArray("Connection: close\r\n");
  return head + "\r\n";
}

}  // namespace testing_support
