#pragma once
// Every alert and file panel goes through this interface, so tests pre-answer them instead of
// blocking on a modal loop. The real implementation shows window-modal Qt dialogs.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sarvel::app {

struct AlertButton {
  enum class Role { normal, cancel, destructive, accept };
  QString title;
  Role role = Role::normal;
};

struct AlertRequest {
  // The icon: what the alert says, not how grave the screen thinks it is.
  enum class Kind { warning, information, critical };
  AlertRequest() = default;
  AlertRequest(QString title, QString message, std::vector<AlertButton> buttons = {}, Kind kind = Kind::warning)
      : title(std::move(title)), message(std::move(message)), buttons(std::move(buttons)), kind(kind) {}
  QString title;
  QString message;  // shown as plain text, like the title: both may carry names from a workbook
  std::vector<AlertButton> buttons;  // empty: one "OK"
  Kind kind = Kind::warning;
  // Alerts about a state that can end on its own carry a tag, so `dismiss` can close them.
  QString tag;
  // Raised by itself (a change on disk, a save that ended in the background), not in answer to
  // the user's own gesture: it takes keys only once they can be meant for it (AlertKeyGuard),
  // so that typing meant for a field answers nothing unseen.
  bool unasked = false;
};

// The button Return presses and the one Escape presses: both are the choice that keeps the
// user's work (the cancel-role button) when there is one, so no key press destroys anything;
// without one, Return presses the accept-role (or only) button and Escape does nothing but
// what the window manager's close does. A destructive button is never either. -1: none.
int alertDefaultButton(const AlertRequest& request);
int alertEscapeButton(const AlertRequest& request);

struct FilePanelRequest {
  QString title;
  QString directory;
  QString proposedName;  // save panels only
  QStringList nameFilters;  // "Workbooks (*.xlsx)"
  QString defaultSuffix;    // save panels: "xlsx" is added to a name typed without a suffix
  QString message;          // a line above the folder view saying what to choose; plain text
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows a window-modal alert over `parent`; `done` receives the index of the pressed button
  // (or -1 when it was closed otherwise). Returns at once. Its title and message may carry
  // names from a workbook and file names: they are shown as the screen shows such text
  // (shownText), whoever made the request.
  void alert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done);
  // Open and save panels; `done` receives the chosen path, or nothing when cancelled.
  virtual void openFile(QWidget* parent, const FilePanelRequest& request,
                        std::function<void(std::optional<QString>)> done) = 0;
  virtual void saveFile(QWidget* parent, const FilePanelRequest& request,
                        std::function<void(std::optional<QString>)> done) = 0;
  // Closes every open alert over `parent` whose request carries `tag`, because the question it
  // asked is gone; their `done` receives -1.
  virtual void dismiss(QWidget* parent, const QString& tag) = 0;
  // Answers every alert, panel and sheet standing over `window` (or over one another there),
  // the top one first, with the choice that keeps the user's work: an alert as its escape
  // button answers it ("Seguir editando"; closed without an answer, -1, when it has none), a
  // panel or a sheet cancelled. Every end of a window starts here, so that no question holds
  // it and none is left under the next one.
  void answerStanding(QWidget* window);

  // The service the application uses; tests install a scripted one.
  static DialogService& current();
  static void setCurrent(DialogService* service);  // nullptr restores the Qt one

 protected:
  // The alert as it is shown.
  virtual void showAlert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) = 0;
  // Answers the alerts over `window` that this service keeps without a widget (none for the
  // real one: its alerts are dialogs, answered as every other dialog is).
  virtual void answerStandingAlerts(QWidget* /*window*/) {}
};

class QtDialogService final : public DialogService {
 public:
  void openFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  void saveFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  void dismiss(QWidget* parent, const QString& tag) override;

 protected:
  void showAlert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) override;
};

// For tests: records every request and answers from queues filled beforehand. An alert with no
// queued answer stays pending until `answerAlert` is called; a panel with no queued answer is
// cancelled.
class ScriptedDialogService final : public DialogService {
 public:
  std::deque<int> alertAnswers;
  std::deque<std::optional<QString>> fileAnswers;
  std::vector<AlertRequest> alerts;  // as shown
  std::vector<FilePanelRequest> filePanels;

  void openFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  void saveFile(QWidget* parent, const FilePanelRequest& request,
                std::function<void(std::optional<QString>)> done) override;
  void dismiss(QWidget* parent, const QString& tag) override;
  // Answers the oldest alert still pending; false when none is.
  bool answerAlert(int button);
  // Answers the oldest pending alert as Return (or Escape) on the real alert would.
  bool pressReturn();
  bool pressEscape();
  std::size_t pendingAlertCount() const { return pending_.size(); }

 protected:
  void showAlert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) override;
  void answerStandingAlerts(QWidget* window) override;

 private:
  struct Pending {
    QPointer<QWidget> parent;
    AlertRequest request;
    std::function<void(int)> done;
  };
  std::deque<Pending> pending_;
};

}  // namespace sarvel::app
