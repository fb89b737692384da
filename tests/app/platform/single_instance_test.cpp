#include "app/platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <future>

namespace sarvel::app {
namespace {

TEST(SingleInstance, MessagesRoundTripAndDamagedOnesAreRefused) {
  const QStringList files{QStringLiteral("/home/ana/Estudios/ensayo clínico.xlsx"), QStringLiteral("/tmp/b.xlsx")};
  QStringList decoded;
  ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode(files), decoded));
  EXPECT_EQ(decoded, files);
  ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode({}), decoded));
  EXPECT_TRUE(decoded.isEmpty());

  const QByteArray whole = SingleInstance::encode(files);
  const QByteArray damaged[] = {whole.left(whole.size() - 1), whole + QByteArray("x"), QByteArray("\0\0\0\4abcd", 8),
                                QByteArray()};
  for (const QByteArray& bytes : damaged) {
    QStringList out{QStringLiteral("untouched")};
    EXPECT_FALSE(SingleInstance::decode(bytes, out));
    EXPECT_EQ(out, QStringList{QStringLiteral("untouched")});
  }
}

TEST(SingleInstance, ALaterStartHandsItsFilesToTheRunningOne) {
  EXPECT_EQ(SingleInstance::handOff({QStringLiteral("/tmp/a.xlsx")}, {std::chrono::milliseconds(500)}),
            SingleInstance::HandOff::noInstance);

  SingleInstance running;
  ASSERT_TRUE(running.listen());
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is reachable by other users";
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(SingleInstance::socketPath()).path()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "the socket's folder is reachable by other users";

  QSignalSpy received(&running, &SingleInstance::filesReceived);
  const QStringList files{QStringLiteral("/tmp/a.xlsx"), QStringLiteral("/tmp/ñ.xlsx")};
  for (const QStringList& sent : {files, QStringList()}) {
    // The later process blocks on its socket; the running one answers from its event loop.
    auto handedOff = std::async(std::launch::async, [sent] {
      return SingleInstance::handOff(sent) == SingleInstance::HandOff::taken;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOff.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                10000));
    EXPECT_TRUE(handedOff.get());
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.takeFirst().at(0).toStringList(), sent);
  }
}

TEST(SingleInstance, ASocketLeftBehindIsReplaced) {
  // A socket file whose process is gone (bound, never listened on) and a plain file: connecting
  // to either is refused, so nobody runs and the new process takes the place.
  const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
  {
    QFile::remove(SingleInstance::socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_EQ(SingleInstance::handOff({}, {std::chrono::milliseconds(500), std::chrono::milliseconds(500)}),
            SingleInstance::HandOff::noInstance);
  {
    SingleInstance running;
    EXPECT_TRUE(running.listen());
  }
  {
    QFile leftover(SingleInstance::socketPath());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  }
  SingleInstance running;
  EXPECT_TRUE(running.listen());
}

// A relaunch frees the place for the new version; when that one does not come up, the running
// instance takes it back.
TEST(SingleInstance, AnInstanceStepsAsideAndTakesItsPlaceBack) {
  SingleInstance running;
  ASSERT_TRUE(running.listen());
  running.stopListening();
  EXPECT_FALSE(running.isListening());
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::socketPath()));
  {
    SingleInstance next;
    ASSERT_TRUE(next.listen());
    EXPECT_FALSE(running.listen()) << "took the place of an instance that listens";
  }
  ASSERT_TRUE(running.listen());
  // It takes the files of later starts again.
  QSignalSpy received(&running, &SingleInstance::filesReceived);
  auto handedOff = std::async(std::launch::async, [] {
    return SingleInstance::handOff({QStringLiteral("/tmp/a.xlsx")}) == SingleInstance::HandOff::taken;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return handedOff.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              10000));
  EXPECT_TRUE(handedOff.get());
  ASSERT_EQ(received.size(), 1);
}

TEST(SingleInstance, AnInstanceThatDoesNotAnswerKeepsItsSocket) {
  // A running instance whose UI thread is busy (or that is stopped): it accepts connections but
  // never answers.
  QLocalServer busy;
  busy.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(SingleInstance::socketPath());
  ASSERT_TRUE(busy.listen(SingleInstance::socketPath()));

  const SingleInstance::Waits waits{std::chrono::milliseconds(500), std::chrono::milliseconds(600)};
  auto handedOff = std::async(std::launch::async, [waits] {
    return SingleInstance::handOff({QStringLiteral("/tmp/a.xlsx")}, waits);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return handedOff.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              10000));
  EXPECT_EQ(handedOff.get(), SingleInstance::HandOff::notResponding);

  // The later process does not take the socket: the first instance still gets what follows.
  SingleInstance later;
  EXPECT_FALSE(later.listen());
  QCoreApplication::processEvents();
  while (QLocalSocket* earlier = busy.nextPendingConnection()) earlier->deleteLater();
  QLocalSocket another;
  another.connectToServer(SingleInstance::socketPath());
  ASSERT_TRUE(another.waitForConnected(2000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return busy.hasPendingConnections(); }));
  busy.close();
}

}  // namespace
}  // namespace sarvel::app
