/*
 * Works out a document window's fallback study name, its title and its opening size from the
 * opened file's path and the screen's free area, with no window involved. Both naming functions
 * fall back to "Workbook" when there is no file or the path has no file name.
 */
#include "app/shell/document_window_rules.h"

#include "app/platform/plain_text.h"

namespace sarvel::app {

std::string DocumentWindowRules::fallbackStudyName(const std::optional<std::filesystem::path>& file) {
  if (!file || file->filename().empty()) return "Workbook";
  const std::string name = file->filename().string();
  const std::size_t dot = name.rfind('.');
  // A dot at the start keeps the whole name, so ".data" stays ".data", while "visit.v2.xlsx"
  // becomes "visit.v2".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

QString DocumentWindowRules::windowTitle(const std::optional<std::filesystem::path>& file) {
  const QString name = file && !file->filename().empty() ? shownText(file->filename().string())
                                                         : QStringLiteral("Workbook");
  return name + QStringLiteral("[*]");
}

QSize DocumentWindowRules::openingSize(const QSize& available) {
  // A window manager's title bar and borders, which the window's own size does not count.
  constexpr QSize kFrame{16, 48};
  // Example: a free area of 1366×768 minus the frame is 1350×720, and bounding 1280×800 by that
  // gives 1280×720. A 1000×600 area gives 984×552, which is then raised to 1024×640.
  return QSize(1280, 800).boundedTo(available - kFrame).expandedTo(kMinimumSize);
}

}  // namespace sarvel::app
