#pragma once
// The study window's left column: its chrome bar (window drag surface and the button that
// hides the sidebar), the "SARVEL" header strip and the list of views, domain filters and
// counts. Clicking a row, or moving the keyboard onto it, sets the session's selection; the
// keyboard's row follows the selection back. Picking another screen than the one shown also
// takes any stacked subject off the editor, so the chosen screen is what shows.
#include <QWidget>
#include <functional>

#include "app/platform/study_session.h"
#include "app/study_window/sidebar_model.h"

class QListWidget;
class QLabel;

namespace sarvel::app {

class IDEChromeButton;

class SidebarPanel final : public QWidget {
  Q_OBJECT
 public:
  SidebarPanel(StudySession& session, std::function<void()> onHide, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Rebuilds the list when its rows changed (an edit of a value leaves them as they are).
  void rebuild();
  void restyle();
  // Picks what the list's row `row` carries (nothing for a header or a count).
  void pickRow(int row);
  void pick(const SidebarSelection& selection);

  StudySession& session_;
  QWidget* chrome_ = nullptr;
  QWidget* dragSurface_ = nullptr;
  IDEChromeButton* hideButton_ = nullptr;
  QLabel* header_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<SidebarRow> shownRows_;
  bool styled_ = false;
};

}  // namespace sarvel::app
