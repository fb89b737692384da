#pragma once
// One process, many windows: opens a workbook into a document window, brings the window of a
// file that is already open to the front instead of opening it twice (same file = same
// canonical path), runs the open panel, keeps the recent-workbook list and asks every window
// before the application quits.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>

#include "app/platform/xlsx_document.h"

namespace sarvel::app {

// What the controller asks of a document window before it goes away.
class DocumentWindowContract {
 public:
  virtual ~DocumentWindowContract() = default;
  // `done(true)` once the window may close (saved or nothing to save), `done(false)` when the
  // user chose to keep it; possibly later, always on the UI thread.
  virtual void prepareToClose(std::function<void(bool mayClose)> done) = 0;
  // The end nobody is asked about (a signal: the session ends, the terminal closed): the same
  // road, but no question stands in its way. `done(true)` once what the window held is saved,
  // `done(false)` when the save failed; the window goes either way.
  virtual void prepareToEnd(std::function<void(bool saved)> done) { prepareToClose(std::move(done)); }
  // Whether the window shows its workbook, read: a workbook that failed to open is no recent
  // one. A window that reads its file notes it in the recent list itself once it has.
  virtual bool showsWorkbook() const { return true; }
};

class DocumentController : public QObject {
  Q_OBJECT
 public:
  // Builds the window for an opened workbook (not yet shown). The window should delete
  // itself when closed; it may implement DocumentWindowContract.
  using WindowFactory = std::function<QWidget*(XLSXDocument document, const std::filesystem::path& file)>;

  static DocumentController& shared();

  void setWindowFactory(WindowFactory factory) { factory_ = std::move(factory); }

  // The path by which two openings are the same file: symbolic links resolved; the absolute
  // path for a file that does not exist.
  static QString canonicalPath(const QString& path);

  // Opens the workbook at `path` and shows its window, or brings its open window to the front.
  // A file that cannot be read (a directory named like a workbook, an unreadable file) gets a
  // window-modal alert over `alertParent` and no window. Returns the window, or null. The
  // recent list takes the file once its window has read it (RecentWorkbooks::note).
  QWidget* openDocument(const QString& path, QWidget* alertParent = nullptr);
  // The open panel over workbook files; the chosen file is opened. `finished` runs once the
  // panel has closed and the file (if any) has been handled.
  void runOpenPanel(QWidget* parent, std::function<void()> finished = {});

  QWidget* windowFor(const QString& path) const;
  QList<QWidget*> windows() const;
  // The canonical paths of the workbooks whose windows are open, however they were opened.
  QStringList openDocumentPaths() const;

  // An open panel or an alert of the controller is still waiting for the user.
  bool isAwaitingUser() const { return awaitingUser_ > 0; }

  // Recent workbooks, newest first, at most ten; files that are gone are left out.
  QStringList recentDocumentPaths() const;

  // Asks every document window in turn; when all agree, `done(true)` (the caller quits).
  // The first window that refuses stops the round with `done(false)`.
  void prepareToQuit(std::function<void(bool mayQuit)> done);
  // Ends every document window in turn without asking anything (DocumentWindowContract::
  // prepareToEnd); `done(true)` when every one saved what it held.
  void prepareToEnd(std::function<void(bool allSaved)> done);

 Q_SIGNALS:
  void windowOpened(QWidget* window);
  void windowClosed();
  // A request (open panel, failed open) ended without any window being opened.
  void openEndedWithoutWindow();

 private:
  DocumentController() = default;
  void askNext(QList<QPointer<QWidget>> remaining, std::function<void(bool)> done);
  void endNext(QList<QPointer<QWidget>> remaining, bool allSaved, std::function<void(bool)> done);

  WindowFactory factory_;
  std::map<QString, QPointer<QWidget>> windows_;  // by canonical path
  int awaitingUser_ = 0;
};

}  // namespace sarvel::app
