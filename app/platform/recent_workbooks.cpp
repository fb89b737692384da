/*
 * Keeps the recent-workbook list in the app settings: pure rules build the new lists, and note and
 * shown read the stored list, apply those rules and write the result back.
 */
#include "app/platform/recent_workbooks.h"

#include <QFileInfo>

#include "app/platform/app_settings.h"

namespace sarvel::app {
namespace {

QStringList stored() {
  const auto value = AppSettings::instance().value(QString::fromLatin1(AppSettings::kRecentWorkbooks));
  return value ? value->toStringList() : QStringList();
}

void store(const QStringList& list) {
  // Skips the write when nothing changed, so showing an unchanged list stores nothing.
  if (list == stored()) return;
  AppSettings::instance().setValue(QString::fromLatin1(AppSettings::kRecentWorkbooks), list);
}

}  // namespace

QStringList RecentWorkbooks::adding(const QStringList& list, const QString& canonicalPath) {
  // The new path goes first and its older entry is skipped; with ten paths stored and a new path,
  // the tenth old entry falls off.
  QStringList result{canonicalPath};
  for (const QString& path : list) {
    if (result.size() == kLimit) break;
    if (path != canonicalPath && !path.isEmpty()) result << path;
  }
  return result;
}

QStringList RecentWorkbooks::existing(const QStringList& list, const std::function<bool(const QString&)>& exists) {
  QStringList result;
  for (const QString& path : list) {
    if (exists(path)) result << path;
  }
  return result;
}

void RecentWorkbooks::note(const QString& canonicalPath) { store(adding(stored(), canonicalPath)); }

QStringList RecentWorkbooks::shown() {
  // Only regular files count.
  const QStringList list = existing(stored(), [](const QString& path) { return QFileInfo(path).isFile(); });
  store(list);
  return list;
}

}  // namespace sarvel::app
