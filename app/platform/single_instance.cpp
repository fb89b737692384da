#include "app/platform/single_instance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace sarvel::app {
namespace {

constexpr quint32 kMagic = 0x53524c31;  // "SRL1"
constexpr char kAck = 'k';

QString runtimeFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/sarvel-%1").arg(::getuid());
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return folder;
}

}  // namespace

QString SingleInstance::socketPath() { return runtimeFolder() + QStringLiteral("/sarvel-app.socket"); }

QByteArray SingleInstance::encode(const QStringList& files) {
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out << kMagic << files;
  QByteArray framed;
  QDataStream frame(&framed, QIODevice::WriteOnly);
  frame << static_cast<quint32>(payload.size());
  framed.append(payload);
  return framed;
}

bool SingleInstance::decode(const QByteArray& bytes, QStringList& files) {
  QDataStream in(bytes);
  quint32 size = 0;
  in >> size;
  if (in.status() != QDataStream::Ok || static_cast<qsizetype>(size) != bytes.size() - 4) return false;
  quint32 magic = 0;
  QStringList list;
  in >> magic >> list;
  if (in.status() != QDataStream::Ok || magic != kMagic || !in.atEnd()) return false;
  files = list;
  return true;
}

namespace {

// Whether nobody listens at `path`: connecting is refused (a socket left behind by a process
// that is gone, or another kind of file) or finds nothing. A connection that is accepted, or
// still pending, means a live instance.
bool nobodyListens(const QString& path, std::chrono::milliseconds wait) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (socket.waitForConnected(static_cast<int>(wait.count()))) {
    socket.abort();
    return false;
  }
  const QLocalSocket::LocalSocketError error = socket.error();
  return error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError;
}

}  // namespace

SingleInstance::HandOff SingleInstance::handOff(const QStringList& files, Waits waits) {
  QDeadlineTimer deadline(waits.answer);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(static_cast<int>(waits.connect.count()))) {
      const QLocalSocket::LocalSocketError error = socket.error();
      if (error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError) {
        return HandOff::noInstance;
      }
      return HandOff::notResponding;  // the connection stayed pending: someone is there
    }
    socket.write(encode(files));
    // The running instance answers once it has taken the files.
    while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() < 1 && !deadline.hasExpired()) {
      if (socket.bytesToWrite() > 0) {
        socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
      } else {
        socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
      }
    }
    char answer = 0;
    if (socket.bytesAvailable() > 0 && socket.getChar(&answer) && answer == kAck) return HandOff::taken;
    if (deadline.hasExpired()) return HandOff::notResponding;
    // It hung up without taking the files: an instance that is quitting. Once it is gone its
    // socket is gone (or refuses) too.
    QThread::msleep(100);
  }
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      QPointer<QLocalSocket> guard(socket);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
        if (!guard) return;
        buffer->append(guard->readAll());
        if (buffer->size() > (1 << 20)) {  // far beyond any list of paths
          guard->abort();
          return;
        }
        QStringList files;
        if (buffer->size() < 4 || !decode(*buffer, files)) return;  // not complete yet
        buffer->clear();
        guard->putChar(kAck);
        guard->flush();
        Q_EMIT filesReceived(files);
      });
    }
  });
}

bool SingleInstance::listen() {
  if (server_.isListening()) return true;
  const QString path = socketPath();
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // Listening with access options binds in a private folder and renames the socket over the
  // path, replacing whatever is there: so look first, and never take the socket of an
  // instance that is merely slow to answer.
  if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
    if (!nobodyListens(path, std::chrono::seconds(2))) return false;
    QLocalServer::removeServer(path);
  }
  return server_.listen(path);
}

void SingleInstance::stopListening() { server_.close(); }

}  // namespace sarvel::app
