#include "app/platform/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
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

bool SingleInstance::handOff(const QStringList& files, std::chrono::milliseconds timeout) {
  const int ms = static_cast<int>(timeout.count());
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(ms)) return false;
  socket.write(encode(files));
  if (!socket.waitForBytesWritten(ms)) return false;
  // The running instance answers once it has taken the files.
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(ms)) return false;
  }
  char answer = 0;
  return socket.getChar(&answer) && answer == kAck;
}

bool SingleInstance::listen() {
  const QString path = socketPath();
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path)) {
    // Nobody answered on it (handOff was tried first), so the socket is a leftover.
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) return false;
  }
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
  return true;
}

}  // namespace sarvel::app
