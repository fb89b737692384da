/*
 * Keeps a map from canonical path to a guarded pointer to each document window, so a second
 * opening of the same file brings its window forward instead of reading the file again.
 * openDocument reads the workbook, hands it to the installed factory, registers and shows the
 * window; a read error becomes a critical alert and the openEndedWithoutWindow signal instead.
 * awaitingUser_ is raised before each panel or alert and lowered in its callback. prepareToQuit
 * and prepareToEnd take a snapshot of the open windows and walk it one window at a time, each step
 * continuing only from the previous window's callback.
 */
#include "app/platform/document_controller.h"

#include <QFileInfo>

#include "app/platform/dialog_service.h"
#include "app/platform/recent_workbooks.h"
#include "app/platform/standing_dialogs.h"

namespace sarvel::app {

DocumentController& DocumentController::shared() {
  static DocumentController* controller = new DocumentController();  // lives as long as the process
  return *controller;
}

QString DocumentController::canonicalPath(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  // canonicalFilePath is empty for a file that does not exist, so the absolute path is the key
  // then: a missing "new.xlsx" opened from /home/u keys as "/home/u/new.xlsx".
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QWidget* DocumentController::openDocument(const QString& path, QWidget* alertParent) {
  const QString canonical = canonicalPath(path);
  if (QWidget* open = windowFor(canonical)) {
    // With the alert or sheet that stands over it, which takes the keys and clicks.
    bringToFront(open);
    const auto* contract = dynamic_cast<const DocumentWindowContract*>(open);
    // A window without the contract counts as showing its workbook, so its file goes to the recent
    // list again.
    if (!contract || contract->showsWorkbook()) RecentWorkbooks::note(canonical);
    return open;
  }
  XLSXDocument document;
  try {
    // Only XLSXDocumentReadError is caught here; any other exception leaves this method.
    document = XLSXDocument::read(std::filesystem::path(canonical.toStdString()));
  } catch (const XLSXDocumentReadError& error) {
    AlertRequest request;
    request.title = QString::fromUtf8(error.what());
    request.kind = AlertRequest::Kind::critical;  // the file could not be opened: an error, not a question
    // Counted until the alert's callback runs, so isAwaitingUser stays true while the alert
    // stands.
    ++awaitingUser_;
    DialogService::current().alert(alertParent, request, [this](int) {
      --awaitingUser_;
      Q_EMIT openEndedWithoutWindow();
    });
    return nullptr;
  }
  // Without a factory, or when it builds nothing, the read document is dropped, nothing is
  // registered and no signal is emitted.
  if (!factory_) return nullptr;
  QWidget* window = factory_(std::move(document), std::filesystem::path(canonical.toStdString()));
  if (!window) return nullptr;
  // Keyed by canonical path, so windowFor finds this window from any spelling of the same file.
  windows_[canonical] = window;
  connect(window, &QObject::destroyed, this, [this, canonical] {
    const auto it = windows_.find(canonical);
    // Erased only while the entry reads null, so an entry that a newer window has taken for the
    // same path stays; windowClosed is emitted either way.
    if (it != windows_.end() && it->second.isNull()) windows_.erase(it);
    Q_EMIT windowClosed();
  });
  window->show();
  window->raise();
  window->activateWindow();
  Q_EMIT windowOpened(window);
  return window;
}

void DocumentController::runOpenPanel(QWidget* parent, std::function<void()> finished) {
  FilePanelRequest request;
  request.title = QStringLiteral("Abrir workbook");
  request.nameFilters = QStringList{XLSXDocument::openPanelFilter()};
  ++awaitingUser_;
  // The parent is guarded: if it is deleted while the panel stands, a failed open's alert gets a
  // null parent instead of a dangling one.
  DialogService::current().openFile(parent, request, [this, parent = QPointer<QWidget>(parent),
                                                      finished = std::move(finished)](std::optional<QString> path) {
    --awaitingUser_;
    if (path) {
      openDocument(*path, parent);
    } else {
      Q_EMIT openEndedWithoutWindow();
    }
    // Runs after the open or the signal, so `finished` sees the outcome.
    if (finished) finished();
  });
}

QWidget* DocumentController::windowFor(const QString& path) const {
  const auto it = windows_.find(canonicalPath(path));
  // An entry whose window is gone yields null through the guarded pointer.
  return it == windows_.end() ? nullptr : it->second.data();
}

QList<QWidget*> DocumentController::windows() const {
  QList<QWidget*> result;
  for (const auto& [path, window] : windows_) {
    // Entries whose window was destroyed but not yet erased are skipped.
    if (window) result << window.data();
  }
  return result;
}

QStringList DocumentController::openDocumentPaths() const {
  QStringList result;
  for (const auto& [path, window] : windows_) {
    if (window) result << path;
  }
  return result;
}

QStringList DocumentController::recentDocumentPaths() const { return RecentWorkbooks::shown(); }

void DocumentController::prepareToQuit(std::function<void(bool)> done) {
  // Guarded pointers, because a window may be deleted while an earlier window's question stands;
  // null ones are dropped when reached.
  QList<QPointer<QWidget>> remaining;
  for (QWidget* window : windows()) remaining << window;
  askNext(std::move(remaining), std::move(done));
}

void DocumentController::askNext(QList<QPointer<QWidget>> remaining, std::function<void(bool)> done) {
  while (!remaining.isEmpty() && remaining.first().isNull()) remaining.removeFirst();
  if (remaining.isEmpty()) {
    done(true);
    return;
  }
  QWidget* window = remaining.takeFirst();
  auto* contract = dynamic_cast<DocumentWindowContract*>(window);
  if (!contract) {
    askNext(std::move(remaining), std::move(done));
    return;
  }
  // The next window is asked only from this callback; the first refusal ends the round, and the
  // windows after it are never asked.
  contract->prepareToClose([this, remaining, done](bool mayClose) mutable {
    if (!mayClose) {
      done(false);
      return;
    }
    askNext(std::move(remaining), std::move(done));
  });
}

void DocumentController::prepareToEnd(std::function<void(bool)> done) {
  QList<QPointer<QWidget>> remaining;
  for (QWidget* window : windows()) remaining << window;
  endNext(std::move(remaining), true, std::move(done));
}

void DocumentController::endNext(QList<QPointer<QWidget>> remaining, bool allSaved, std::function<void(bool)> done) {
  while (!remaining.isEmpty() && remaining.first().isNull()) remaining.removeFirst();
  if (remaining.isEmpty()) {
    done(allSaved);
    return;
  }
  QWidget* window = remaining.takeFirst();
  auto* contract = dynamic_cast<DocumentWindowContract*>(window);
  if (!contract) {
    endNext(std::move(remaining), allSaved, std::move(done));
    return;
  }
  // Every window is ended even after a failed save, and one failure stays: saves of true, false,
  // true give done(false).
  contract->prepareToEnd([this, remaining, allSaved, done](bool saved) mutable {
    endNext(std::move(remaining), allSaved && saved, std::move(done));
  });
}

}  // namespace sarvel::app
