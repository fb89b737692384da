#pragma once
// The bar at the top of the editor: a window drag surface, the row of action buttons (show
// sidebar, undo, redo, save, export) and the record search box centred in the bar. It reads
// the document and the autosave status through the session and forwards the buttons to the
// window.
#include <QWidget>
#include <functional>

#include "app/platform/study_session.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace sarvel::app {

class IDEChromeButton;

class EditorChrome final : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> showSidebar;
    std::function<void()> undo;
    std::function<void()> redo;
    std::function<void()> save;
    std::function<void()> exportREDCap;
  };

  EditorChrome(StudySession& session, Actions actions, QWidget* parent = nullptr);

  void setSidebarVisible(bool visible);
  // Re-reads the document and the autosave status.
  void refresh();

  IDEChromeButton* undoButton() const { return undo_; }
  IDEChromeButton* redoButton() const { return redo_; }
  IDEChromeButton* saveButton() const { return save_; }
  IDEChromeButton* exportButton() const { return export_; }
  IDEChromeButton* showSidebarButton() const { return showSidebar_; }
  QLineEdit* searchField() const { return searchField_; }
  QFrame* searchBox() const { return searchBox_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void restyle();

  StudySession& session_;
  QWidget* dragSurface_ = nullptr;
  IDEChromeButton* showSidebar_ = nullptr;
  IDEChromeButton* undo_ = nullptr;
  IDEChromeButton* redo_ = nullptr;
  IDEChromeButton* save_ = nullptr;
  IDEChromeButton* export_ = nullptr;
  QFrame* searchBox_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QLabel* searchIcon_ = nullptr;
};

}  // namespace sarvel::app
