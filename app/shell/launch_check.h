#pragma once
// Whether the welcome window is needed once the application has started: not when a document
// window is already on screen (a workbook opened from the file manager or the command line).
#include <QString>
#include <vector>

class QWidget;

namespace sarvel::app {

struct WindowFacts {
  bool visible = false;
  QString title;
  bool hasTitleBar = true;
  QString identifier;  // the window's objectName; empty when it has none
};

class LaunchCheck {
 public:
  // A visible window with a title bar whose title, lower-cased, is not "settings" and whose
  // identifier does not contain "welcome" (a window without identifier counts).
  static bool countsAsDocumentWindow(const WindowFacts& window);
  // True when no window counts, checked in the given order.
  static bool shouldShowWelcome(const std::vector<WindowFacts>& windows);

  static WindowFacts factsOf(const QWidget& window);
  // The facts of every top-level window of the application, in Qt's order.
  static std::vector<WindowFacts> applicationWindows();
};

}  // namespace sarvel::app
