#include "app/platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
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
  EXPECT_FALSE(SingleInstance::handOff({QStringLiteral("/tmp/a.xlsx")}, std::chrono::milliseconds(500)));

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
    auto handedOff = std::async(std::launch::async, [sent] { return SingleInstance::handOff(sent); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOff.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                10000));
    EXPECT_TRUE(handedOff.get());
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.takeFirst().at(0).toStringList(), sent);
  }
}

TEST(SingleInstance, ASocketLeftBehindIsReplaced) {
  {
    QFile leftover(SingleInstance::socketPath());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  }
  SingleInstance running;
  EXPECT_TRUE(running.listen());
}

}  // namespace
}  // namespace sarvel::app
