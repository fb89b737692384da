/*
 * Serves scripted HTTPS responses on the loopback interface. The constructor runs the openssl
 * command to write a key and certificate into a temporary folder, loads them into the server's TLS
 * configuration, and listens on a port the system picks. Tests register a Route for each request
 * path, can mark a path to stall or trickle, and then point a client at url(). Each accepted
 * socket collects bytes until its header block ends, looks up the route for the path, and answers
 * once with Connection: close. Counters record every complete request, including requests for
 * unknown or hanging paths.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 for the update tests: a self-signed certificate made by
// OpenSSL for this run (trusted only by the updater under test), and a table of routes.
#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QProcess>
#include <QTimer>
#include <QFile>
#include <functional>
#include <memory>

namespace sarvel::app::testing {

// One scripted response. A path with no route is answered as Route{404, "not found"}.
struct Route {
  int status = 200;
  QByteArray body;
  QByteArray location;  // for redirects
  // The request is still counted, but no bytes are written and the socket stays open until the
  // client closes it.
  bool hang = false;    // never answer
};

class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer() {
    const QString key = folder_.filePath("key.pem");
    const QString cert = folder_.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
    // If openssl is missing or fails, the files stay empty and certificate_ stays null, so ready()
    // reports false. Nothing here throws.
    openssl.waitForFinished(30000);
    QFile certFile(cert), keyFile(key);
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    certificate_ = QSslCertificate(certFile.readAll());
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate_);
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // The server asks clients for no certificate, so only the client side verifies.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(config);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] { accept(); });
    // Port 0 lets the system choose a free port. url() and port() read the chosen port back.
    server_.listen(QHostAddress::LocalHost, 0);
  }

  bool ready() const { return server_.isListening() && !certificate_.isNull(); }
  const QSslCertificate& certificate() const { return certificate_; }
  QString url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  quint16 port() const { return server_.serverPort(); }
  // Replacing a route drops that path's stall and trickle settings, so call stallAfter or trickle
  // after route.
  void route(const QString& path, Route route) {
    routes_[path] = std::move(route);
    stallAfter_.remove(path);
    trickle_.remove(path);
  }
  // The route's body stops after `bytes`; the connection stays open and silent.
  void stallAfter(const QString& path, qsizetype bytes) { stallAfter_[path] = bytes; }
  // The route's body is sent one byte every `intervalMs`.
  void trickle(const QString& path, int intervalMs) { trickle_[path] = intervalMs; }
  int requests() const { return requests_; }
  int requestsFor(const QString& path) const { return requestsByPath_.value(path); }

 private:
  void accept() {
    // Drains every connection queued so far, because one signal can stand for several.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // The buffer is shared with the lambda so it outlives each readyRead call and can gather
      // headers that arrive in pieces.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // Waits for the blank line that ends the headers. Any request body is ignored, and the
        // buffer is cleared once the request is handled.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        // For "GET /a?x=1 HTTP/1.1" the path is "/a?x=1", so the query string is part of the route
        // key.
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        ++requests_;
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        ++requestsByPath_[path];
        const Route route = routes_.value(path, Route{404, "not found", {}, false});
        if (route.hang) return;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        if (!route.location.isEmpty()) response += "Location: " + route.location + "\r\n";
        // Content-Length is always the full body size, even for a stalled route, so the client
        // sees a body shorter than the one it was promised.
        response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (stallAfter_.contains(path)) {
          socket->write(response + route.body.left(stallAfter_.value(path)));
          return;
        }
        if (trickle_.contains(path)) {
          socket->write(response);
          // The timer is parented to the socket and is deleted with it. With body "abc" and 100
          // ms, the bytes go out at 100, 200 and 300 ms, and the disconnect happens at 400 ms.
          auto* timer = new QTimer(socket);
          auto rest = std::make_shared<QByteArray>(route.body);
          QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, rest] {
            if (rest->isEmpty()) {
              timer->stop();
              socket->disconnectFromHost();
              return;
            }
            socket->write(rest->left(1));
            rest->remove(0, 1);
          });
          timer->start(trickle_.value(path));
          return;
        }
        response += route.body;
        socket->write(response);
        // disconnectFromHost waits for buffered data to be written before it closes the
        // connection.
        socket->disconnectFromHost();
      });
      // Each socket deletes itself once the peer or the server closes it.
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  QTemporaryDir folder_;
  QSslServer server_;
  QSslCertificate certificate_;
  QHash<QString, Route> routes_;
  QHash<QString, qsizetype> stallAfter_;
  QHash<QString, int> trickle_;
  int requests_ = 0;
  QHash<QString, int> requestsByPath_;
};

}  // namespace sarvel::app::testing
