/*
 * Checks the recent-workbooks list. adding puts the path first, removes an earlier copy of it and
 * any empty entry, and keeps at most ten. note stores paths in AppSettings. shown drops paths that
 * are not existing files and writes the pruned list back.
 */
#include "app/platform/recent_workbooks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/platform/app_settings.h"

namespace sarvel::app {
namespace {

TEST(RecentWorkbooks, NewestFirstEachFileOnceAtMostTen) {
  struct Case {
    QStringList before;
    QString added;
    QStringList after;
  };
  QStringList eleven;
  for (int i = 0; i < 11; ++i) eleven << QStringLiteral("/w/%1.xlsx").arg(i);
  // With eleven stored paths 0 to 10, adding a new one keeps it followed by paths 0 to 8, ten in
  // all; 9 and 10 fall off the end.
  QStringList expectedAfterEleven{"/w/new.xlsx"};
  expectedAfterEleven << eleven.mid(0, 9);
  const Case cases[] = {
      {{}, "/w/a.xlsx", {"/w/a.xlsx"}},
      {{"/w/a.xlsx", "/w/b.xlsx"}, "/w/c.xlsx", {"/w/c.xlsx", "/w/a.xlsx", "/w/b.xlsx"}},
      {{"/w/a.xlsx", "/w/b.xlsx", "/w/c.xlsx"}, "/w/b.xlsx", {"/w/b.xlsx", "/w/a.xlsx", "/w/c.xlsx"}},
      {eleven, "/w/new.xlsx", expectedAfterEleven},
      {{"", "/w/a.xlsx"}, "/w/a.xlsx", {"/w/a.xlsx"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecentWorkbooks::adding(c.before, c.added), c.after) << c.added.toStdString();
  }
}

TEST(RecentWorkbooks, FilesThatAreGoneAreDroppedWhenShown) {
  QTemporaryDir dir;
  const QString kept = dir.filePath(QStringLiteral("kept.xlsx"));
  const QString gone = dir.filePath(QStringLiteral("gone.xlsx"));
  for (const QString& path : {kept, gone}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The setting is cleared before and after, so the test neither depends on nor leaves a stored
  // list.
  AppSettings::instance().remove(AppSettings::kRecentWorkbooks);
  RecentWorkbooks::note(kept);
  RecentWorkbooks::note(gone);
  // A folder is noted like a file but never shown.
  RecentWorkbooks::note(dir.path());  // a folder is not a workbook file
  EXPECT_EQ(RecentWorkbooks::shown(), (QStringList{gone, kept}));  // newest first
  QFile::remove(gone);
  EXPECT_EQ(RecentWorkbooks::shown(), QStringList{kept});
  // shown writes the pruned list back, so the gone file is also dropped from the stored setting.
  EXPECT_EQ(AppSettings::instance().value(AppSettings::kRecentWorkbooks)->toStringList(), QStringList{kept});
  AppSettings::instance().remove(AppSettings::kRecentWorkbooks);
}

}  // namespace
}  // namespace sarvel::app
