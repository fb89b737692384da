#pragma once
// The study window's centre column: the editor chrome, a hairline, and a stack whose root is
// the screen for the sidebar's selection above the status bar; a subject picked in the list is
// stacked over the whole area and going back pops it. Screens come from ScreenFactories; an
// empty factory shows an empty page.
#include <QWidget>
#include <functional>

#include "app/platform/study_session.h"
#include "app/study_window/editor_chrome.h"
#include "app/study_window/status_line_label.h"

class QLabel;
class QStackedWidget;

namespace sarvel::app {

class EditorPanel final : public QWidget {
  Q_OBJECT
 public:
  EditorPanel(StudySession& session, EditorChrome::Actions actions, QWidget* parent = nullptr);

  EditorChrome* chrome() const { return chrome_; }
  StatusLineLabel* statusBar() const { return statusLabel_; }
  QWidget* currentScreen() const { return screen_; }
  // The detail screen of the subject on top of the navigation path; null when none is stacked.
  QWidget* stackedDetail() const { return detail_; }
  void setStatusText(const QString& text);

 private:
  void showScreenForSelection();
  void showNavigationTop();
  void restyle();

  StudySession& session_;
  SidebarSelection::Kind shownKind_{};
  bool hasScreen_ = false;
  EditorChrome* chrome_ = nullptr;
  QWidget* hairline_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* root_ = nullptr;
  QWidget* screenHolder_ = nullptr;
  QWidget* screen_ = nullptr;
  QWidget* detail_ = nullptr;
  QWidget* statusBar_ = nullptr;
  StatusLineLabel* statusLabel_ = nullptr;
};

}  // namespace sarvel::app
