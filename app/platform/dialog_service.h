#pragma once
// Every alert and file panel goes through this interface, so tests pre-answer them instead of
// blocking on a modal loop. The real implementation shows window-modal Qt dialogs.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace sarvel::app {

struct AlertButton {
  enum class Role { normal, cancel, destructive, accept };
  QString title;
  Role role = Role::normal;
};

struct AlertRequest {
  QString title;
  QString message;
  std::vector<AlertButton> buttons;  // empty: one "OK"
};

struct FilePanelRequest {
  QString title;
  QString directory;
  QString proposedName;  // save panels only
  QStringList nameFilters;  // "Workbooks (*.xlsx)"
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows a window-modal alert over `parent`; `done` receives the index of the pressed button
  // (or -1 when it was closed otherwise). Returns at once.
  virtual void alert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) = 0;
  // Open and save panels; `done` receives the chosen path, or nothing when cancelled.
  virtual void openFile(QWidget* parent, const FilePanelRequest& request,
                        std::function<void(std::optional<QString>)> done) = 0;
  virtual void saveFile(QWidget* parent, const FilePanelRequest& request,
                        std::function<void(std::optional<QString>)> done) = 0;

  // The service the application uses; tests install a scripted one.
  static DialogService& current();
  static void setCurrent(DialogService* service);  // nullptr restores the Qt one
};

class QtDialogService final : public DialogService {
 public:
  void alert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) override;
  void openFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  void saveFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
};

// For tests: records every request and answers from queues filled beforehand. An alert with no
// queued answer stays pending until `answerAlert` is called; a panel with no queued answer is
// cancelled.
class ScriptedDialogService final : public DialogService {
 public:
  std::deque<int> alertAnswers;
  std::deque<std::optional<QString>> fileAnswers;
  std::vector<AlertRequest> alerts;
  std::vector<FilePanelRequest> filePanels;

  void alert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) override;
  void openFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  void saveFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  // Answers the oldest alert still pending; false when none is.
  bool answerAlert(int button);
  std::size_t pendingAlertCount() const { return pending_.size(); }

 private:
  std::deque<std::function<void(int)>> pending_;
};

}  // namespace sarvel::app
