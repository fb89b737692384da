#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <vector>

#include "app/platform/symbol_icon.h"
#include "app/shell/welcome_controls.h"
#include "app/shell/welcome_presentation.h"
#include "app/shell/welcome_view.h"

namespace sarvel::app {
namespace {

TEST(WelcomePresentation, LinesOfARecentRowAndTheVersion) {
  struct PathCase {
    QString path;
    QString home;
    QString pretty;
  };
  const PathCase paths[] = {
      {"/home/usuario/Estudios/ensayo.xlsx", "/home/usuario", "~/Estudios/ensayo.xlsx"},
      {"/home/usuario/Estudios/ensayo.xlsx", "/home/usuario/", "~/Estudios/ensayo.xlsx"},
      {"/media/Datos/ensayo.xlsx", "/home/usuario", "/media/Datos/ensayo.xlsx"},
      {"/home/usuario2/ensayo.xlsx", "/home/usuario", "/home/usuario2/ensayo.xlsx"},  // whole names only
      {"/srv/ensayo.xlsx", "/", "/srv/ensayo.xlsx"},
  };
  for (const PathCase& c : paths) EXPECT_EQ(WelcomePresentation::prettyPath(c.path, c.home), c.pretty);

  const std::pair<QString, QString> names[] = {{"/a/ensayo.xlsx", "ensayo"},
                                               {"/a/datos.final.xlsx", "datos.final"},
                                               {"/a/sin", "sin"}};
  for (const auto& [path, name] : names) EXPECT_EQ(WelcomePresentation::nameLine(path), name);

  EXPECT_EQ(WelcomePresentation::versionLine(QStringLiteral("1.4.2")), QStringLiteral("Versión 1.4.2"));
  EXPECT_EQ(WelcomePresentation::versionLine(std::nullopt), QStringLiteral("Versión 0.0"));
}

TEST(WelcomePresentation, BackgroundsPreferPressThenHoverAndSelectionThenHover) {
  using C = WelcomePresentation::CapsuleBackground;
  using R = WelcomePresentation::RowBackground;
  const std::tuple<bool, bool, C> capsules[] = {
      {true, true, C::pressed}, {true, false, C::pressed}, {false, true, C::hovered}, {false, false, C::rest}};
  for (const auto& [pressed, hovered, expected] : capsules) {
    EXPECT_EQ(WelcomePresentation::capsuleBackground(pressed, hovered), expected);
  }
  const std::tuple<bool, bool, R> rows[] = {
      {true, true, R::selected}, {true, false, R::selected}, {false, true, R::hovered}, {false, false, R::clear}};
  for (const auto& [selected, hovered, expected] : rows) {
    EXPECT_EQ(WelcomePresentation::rowBackground(selected, hovered), expected);
  }
}

struct Recorder {
  std::vector<WelcomeAction> actions;
  int closes = 0;
};

// The rectangle of `pixmap`'s opaque pixels.
QRect inked(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(WelcomeSymbols, TheFirstTwoCapsulesShowACircledPlusAndAFolder) {
  constexpr int kSize = 48;  // a 24-unit symbol at twice its size: its centre at 24, 24
  const QImage plusCircle = SymbolIcon::pixmap(QStringLiteral("plus.circle"), kSize, Qt::black).toImage();
  const QImage plus = SymbolIcon::pixmap(QStringLiteral("plus"), kSize, Qt::black).toImage();
  // A ring around the plus: ink on the diagonal, where a bare plus has none.
  int ringInk = 0;
  for (const QPoint& p : {QPoint(38, 38), QPoint(10, 10), QPoint(38, 10), QPoint(10, 38)}) {
    ringInk += qAlpha(plusCircle.pixel(p)) > 128 ? 1 : 0;
  }
  EXPECT_EQ(ringInk, 4);
  EXPECT_NE(plusCircle, plus);
  // A folder lies on its side: wider than tall, where a page stands upright.
  const QRect folder = inked(SymbolIcon::pixmap(QStringLiteral("folder"), kSize, Qt::black).toImage());
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_GT(folder.width(), folder.height()) << folder.width() << "x" << folder.height();
}

TEST(WelcomeView, ActionsAndRecentRowsAreHandedToTheOwner) {
  Recorder recorder;
  WelcomeView view([&](const WelcomeAction& a) { recorder.actions.push_back(a); }, [&] { ++recorder.closes; });
  const QString home = QDir::homePath();
  view.setRecentSource([home] {
    return QStringList{home + QStringLiteral("/Estudios/ensayo.xlsx"), QStringLiteral("/srv/otro.final.xlsx")};
  });
  view.show();
  EXPECT_EQ(view.size(), QSize(740, 460));

  QTest::mouseClick(view.action(WelcomeAction::Kind::createNew), Qt::LeftButton);
  QTest::mouseClick(view.action(WelcomeAction::Kind::openExisting), Qt::LeftButton);
  QTest::mouseClick(view.action(WelcomeAction::Kind::importREDCap), Qt::LeftButton);
  // A press released outside the capsule runs nothing.
  QAbstractButton* create = view.action(WelcomeAction::Kind::createNew);
  QTest::mousePress(create, Qt::LeftButton);
  EXPECT_TRUE(create->isDown());
  QTest::mouseRelease(create, Qt::LeftButton, {}, QPoint(-20, -20));
  ASSERT_EQ(recorder.actions.size(), 3u);
  EXPECT_EQ(recorder.actions[0], WelcomeAction::of(WelcomeAction::Kind::createNew));
  EXPECT_EQ(recorder.actions[1], WelcomeAction::of(WelcomeAction::Kind::openExisting));
  EXPECT_EQ(recorder.actions[2], WelcomeAction::of(WelcomeAction::Kind::importREDCap));

  const QList<RecentRow*> rows = view.recentRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("welcomeNoRecents"))->isVisible());
  // One click selects (and moves the selection); nothing opens.
  QTest::mouseClick(rows[0], Qt::LeftButton);
  EXPECT_TRUE(rows[0]->isSelected());
  QTest::mouseClick(rows[1], Qt::LeftButton);
  EXPECT_FALSE(rows[0]->isSelected());
  EXPECT_TRUE(rows[1]->isSelected());
  EXPECT_EQ(view.selectedRecent(), QStringLiteral("/srv/otro.final.xlsx"));
  EXPECT_EQ(recorder.actions.size(), 3u);
  QTest::mouseDClick(rows[0], Qt::LeftButton);
  ASSERT_EQ(recorder.actions.size(), 4u);
  EXPECT_EQ(recorder.actions[3], WelcomeAction::openRecent(home + QStringLiteral("/Estudios/ensayo.xlsx")));

  // The close dot sends no action: it only asks the owner to hide the window.
  QTest::mouseClick(view.closeDot(), Qt::LeftButton);
  EXPECT_EQ(recorder.closes, 1);
  EXPECT_EQ(recorder.actions.size(), 4u);
}

TEST(WelcomeView, AnEmptyListShowsItsTextAndASelectionOutlivesARereading) {
  QStringList recents;
  WelcomeView view([](const WelcomeAction&) {}, [] {});
  view.setRecentSource([&recents] { return recents; });
  view.show();
  EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("welcomeNoRecents"))->isVisible());
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("welcomeNoRecents"))->text(),
            QStringLiteral("Aún no has abierto ningún workbook."));
  EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("welcomeRecentsScroll"))->isVisible());

  recents = {QStringLiteral("/srv/a.xlsx"), QStringLiteral("/srv/b.xlsx")};
  view.reloadRecents();
  QTest::mouseClick(view.recentRows()[1], Qt::LeftButton);
  recents = {QStringLiteral("/srv/c.xlsx")};
  view.reloadRecents();
  EXPECT_EQ(view.selectedRecent(), QStringLiteral("/srv/b.xlsx"));
  ASSERT_EQ(view.recentRows().size(), 1);
  EXPECT_FALSE(view.recentRows()[0]->isSelected());
  recents = {QStringLiteral("/srv/b.xlsx")};
  view.reloadRecents();
  EXPECT_TRUE(view.recentRows()[0]->isSelected());
}

}  // namespace
}  // namespace sarvel::app
