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

// How long a later start waits for the running instance.
struct HandOffWaits {
  // How long connecting may take (a full backlog makes it wait).
  std::chrono::milliseconds connect = std::chrono::seconds(5);
  // How long the running instance may take to answer: a busy one answers once its event loop
  // runs again, so this is generous.
  std::chrono::milliseconds answer = std::chrono::seconds(20);
};

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket's full path: "<runtime folder>/sarvel-app.socket".
  static QString socketPath();

  enum class HandOff {
    taken,          // a running instance took the files
    noInstance,     // nobody listens on the socket (or there is none): this process is the one
    notResponding,  // an instance listens but did not answer in time; its socket is left alone
  };
  using Waits = HandOffWaits;

  // Hands `files` (absolute paths) to a running instance.
  static HandOff handOff(const QStringList& files, Waits waits = {});

  explicit SingleInstance(QObject* parent = nullptr);

  // Starts listening. False when the socket cannot be created or another instance listens on
  // it. Only a socket nobody listens on (connecting to it is refused) is replaced.
  bool listen();
  // Stops listening and removes the socket, so that a new version can take this place; a later
  // listen() may take it back.
  void stopListening();
  bool isListening() const { return server_.isListening(); }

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
