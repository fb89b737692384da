/*
 * Decides from plain window facts whether the welcome window is needed, and gathers those facts
 * from the application's top-level widgets. The rules work only on WindowFacts, so they can be
 * checked without real windows.
 */
#include "app/shell/launch_check.h"

#include <QApplication>
#include <QWidget>

namespace sarvel::app {

bool LaunchCheck::countsAsDocumentWindow(const WindowFacts& window) {
  // The title is compared whole after lower-casing, while "welcome" is matched case-sensitively
  // anywhere in the objectName.
  return window.visible && window.title.toLower() != QLatin1String("settings") && window.hasTitleBar &&
         !window.identifier.contains(QLatin1String("welcome"));
}

bool LaunchCheck::shouldShowWelcome(const std::vector<WindowFacts>& windows) {
  for (const WindowFacts& window : windows) {
    if (countsAsDocumentWindow(window)) return false;
  }
  // An empty list of windows means the welcome window is shown.
  return true;
}

WindowFacts LaunchCheck::factsOf(const QWidget& window) {
  WindowFacts facts;
  facts.visible = window.isVisible();
  facts.title = window.windowTitle();
  facts.hasTitleBar = !window.windowFlags().testFlag(Qt::FramelessWindowHint);
  facts.identifier = window.objectName();
  return facts;
}

std::vector<WindowFacts> LaunchCheck::applicationWindows() {
  std::vector<WindowFacts> result;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = widget->windowType();
    // Popups, tool windows and other window types are skipped, so they never count as document
    // windows.
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) continue;
    result.push_back(factsOf(*widget));
  }
  return result;
}

}  // namespace sarvel::app
