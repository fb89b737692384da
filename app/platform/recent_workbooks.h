#pragma once
// The list of recently opened workbooks: newest first, each file once (by its canonical
// path), at most ten. Stored under "recentWorkbooks"; files that are gone are left out when
// the list is shown (and dropped from what is stored then).
#include <QString>
#include <QStringList>
#include <functional>

namespace sarvel::app {

class RecentWorkbooks {
 public:
  static constexpr int kLimit = 10;

  // Pure rules, for the list as stored.
  static QStringList adding(const QStringList& list, const QString& canonicalPath);
  static QStringList existing(const QStringList& list, const std::function<bool(const QString&)>& exists);

  // The stored list.
  static void note(const QString& canonicalPath);
  // The stored list without the files that no longer exist.
  static QStringList shown();
};

}  // namespace sarvel::app
