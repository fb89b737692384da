#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <vector>

#include "app/platform/symbol_icon.h"
#include "app/shell/welcome_controls.h"
#include "app/shell/welcome_presentation.h"
#include "app/shell/welcome_view.h"
#include "tests/app/support/appearance_probe.h"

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

// Where the keys move the keyboard in the recent list: one row, a view of rows, the ends; never
// past them; from no row chosen, the first (the last for End).
TEST(WelcomePresentation, TheRecentListsKeysMoveWithinTheList) {
  struct Case {
    std::optional<int> current;
    int key;
    std::optional<int> next;
  };
  const int count = 7;
  const int page = 3;
  const Case cases[] = {
      {std::nullopt, Qt::Key_Down, 0}, {std::nullopt, Qt::Key_Up, 0},     {std::nullopt, Qt::Key_End, 6},
      {0, Qt::Key_Down, 1},            {5, Qt::Key_Down, 6},              {6, Qt::Key_Down, 6},
      {0, Qt::Key_Up, 0},              {3, Qt::Key_Up, 2},                {1, Qt::Key_PageDown, 4},
      {5, Qt::Key_PageDown, 6},        {4, Qt::Key_PageUp, 1},            {2, Qt::Key_PageUp, 0},
      {4, Qt::Key_Home, 0},            {2, Qt::Key_End, 6},               {9, Qt::Key_Up, 5},  // a row gone
      {2, Qt::Key_Left, std::nullopt}, {2, Qt::Key_Return, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " + (c.current ? std::to_string(*c.current) : "none"));
    EXPECT_EQ(WelcomePresentation::recentRowAfterKey(c.current, count, c.key, page), c.next);
  }
  EXPECT_EQ(WelcomePresentation::recentRowAfterKey(std::nullopt, 0, Qt::Key_Down, page), std::nullopt);
  EXPECT_EQ(WelcomePresentation::recentRowAfterKey(1, 2, Qt::Key_PageUp, 0), 0) << "a view shows a row at least";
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

// The welcome window by keyboard alone: it opens with the keyboard on its first action, ringed
// (a click's focus is not); Return or Space runs the action the keyboard is on; Tab reaches the
// recent list, which comes in on its first row, where the arrows, Page keys, Home and End move
// the selected row and Return opens it.
TEST(WelcomeView, EveryActionAndRecentWorkbookIsReachedByKeyboard) {
  Recorder recorder;
  WelcomeView view([&](const WelcomeAction& a) { recorder.actions.push_back(a); }, [&] { ++recorder.closes; });
  QStringList recents;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})
    recents << QStringLiteral("/srv/estudios/%1.xlsx").arg(QString::fromLatin1(name));
  view.setRecentSource([&] { return recents; });
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QAbstractButton* create = view.action(WelcomeAction::Kind::createNew);
  ASSERT_TRUE(QTest::qWaitFor([&] { return create->hasFocus(); })) << "the window opened without the keyboard on its first action";
  const int ringed = testing::accentPixels(create);
  EXPECT_GT(ringed, create->width()) << "the first focus shows no ring";
  QAbstractButton* open = view.action(WelcomeAction::Kind::openExisting);
  QTest::mouseClick(open, Qt::LeftButton);
  recorder.actions.clear();
  ASSERT_TRUE(open->hasFocus());
  EXPECT_LT(testing::accentPixels(open), create->width()) << "a click's focus is ringed";

  // Return and Space run the action the keyboard is on (Tab from the first to the next ones).
  struct Run {
    Qt::Key key;
    WelcomeAction::Kind kind;
    int tabs;  // from the first action
  };
  const Run runs[] = {{Qt::Key_Return, WelcomeAction::Kind::createNew, 0},
                      {Qt::Key_Enter, WelcomeAction::Kind::openExisting, 1},
                      {Qt::Key_Space, WelcomeAction::Kind::importREDCap, 2}};
  for (const Run& run : runs) {
    SCOPED_TRACE(QKeySequence(run.key).toString().toStdString());
    create->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < run.tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view.action(run.kind));
    EXPECT_GT(testing::accentPixels(view.action(run.kind)), create->width());
    QTest::keyClick(QApplication::focusWidget(), run.key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.actions.size() == 1; }));
    ASSERT_EQ(recorder.actions.size(), 1u);
    EXPECT_EQ(recorder.actions.front(), WelcomeAction::of(run.kind));
    recorder.actions.clear();
  }

  // Tab from the last action goes into the recent list, on its first row.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  auto* list = view.findChild<QWidget*>(QStringLiteral("welcomeRecentsScroll"));
  ASSERT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(view.selectedRecent(), recents[0]);
  const QList<RecentRow*> rows = view.recentRows();
  ASSERT_EQ(rows.size(), recents.size());
  EXPECT_TRUE(rows[0]->isRinged());
  struct Move {
    Qt::Key key;
    int row;
  };
  const Move moves[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},  {Qt::Key_End, 9},
                        {Qt::Key_Down, 9}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, -1}};
  for (const Move& move : moves) {
    SCOPED_TRACE(QKeySequence(move.key).toString().toStdString());
    QTest::keyClick(list, move.key);
    if (move.row < 0) {  // a view of rows further down
      EXPECT_GT(recents.indexOf(*view.selectedRecent()), 1);
      continue;
    }
    EXPECT_EQ(view.selectedRecent(), recents[move.row]);
    for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->isRinged(), i == move.row) << i;
    // The row the keyboard moved to is in view.
    const QRect shown = rows[move.row]->visibleRegion().boundingRect();
    EXPECT_EQ(shown.height(), rows[move.row]->height());
    EXPECT_TRUE(recorder.actions.empty()) << "a move opened something";
  }
  QTest::keyClick(list, Qt::Key_End);
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_EQ(recorder.actions.size(), 1u);
  EXPECT_EQ(recorder.actions.front(), WelcomeAction::openRecent(recents[8]));

  // Leaving the list takes the ring away; the selection stays.
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), list);
  EXPECT_FALSE(rows[8]->isRinged());
  EXPECT_TRUE(rows[8]->isSelected());
}

}  // namespace
}  // namespace sarvel::app
