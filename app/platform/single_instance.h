#pragma once
// One running Sarvel per user: the first process listens on a local socket in the user's
// runtime folder (reachable by that user only); a later `sarvel-app FILE…` hands its files to
// it and exits. Started without files, the later process asks the running one to show itself.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

namespace sarvel::app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket's full path: "<runtime folder>/sarvel-app.socket".
  static QString socketPath();

  // Hands `files` (absolute paths) to a running instance. True when one took them; false when
  // none runs (or it did not answer in time).
  static bool handOff(const QStringList& files, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Starts listening. False when the socket cannot be created (then the process simply runs
  // on its own). A socket left behind by a process that is gone is replaced.
  bool listen();

  // Encoding of one hand-over message: a count, then each path (QDataStream).
  static QByteArray encode(const QStringList& files);
  static bool decode(const QByteArray& bytes, QStringList& files);

 Q_SIGNALS:
  // Another `sarvel-app` started with these files (empty: started without files).
  void filesReceived(const QStringList& files);

 private:
  QLocalServer server_;
};

}  // namespace sarvel::app
