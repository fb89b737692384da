#pragma once
// The window of one opened workbook: reads the study from the file's bytes off the UI thread
// (a progress view meanwhile, the reader's message when it fails), then hosts the study window
// for it. Until the medical notice has been accepted, the notice stands over it as a sheet;
// the load and the study window proceed beneath, and the window can still be closed. Its menu bar carries the application's
// commands, and closing (or quitting) asks the study window first.
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/platform/document_controller.h"
#include "app/platform/screen_registry.h"
#include "app/platform/xlsx_document.h"
#include "app/shell/document_window_rules.h"
#include "core/application/study_document.h"
#include "core/domain/study.h"

class QAction;
class QMenu;
class QLabel;
class QStackedWidget;

namespace sarvel::app {

class DisclaimerSheet;

class DocumentWindow : public QMainWindow, public DocumentWindowContract {
  Q_OBJECT
 public:
  // Reads a study from a workbook's bytes, naming it `fallbackName`; a failure names the file
  // as `fileName` (the opened file's name, empty without a file). Runs off the UI thread.
  using StudyLoader = std::function<domain::Study(const std::string& bytes, const kernel::Text& fallbackName,
                                                  const std::string& fileName)>;
  enum class State { loading, loaded, failed };

  // The loader through the workbook repository.
  static StudyLoader workbookLoader();

  DocumentWindow(XLSXDocument document, std::optional<std::filesystem::path> fileURL, StudyLoader loader,
                 QWidget* parent = nullptr);
  ~DocumentWindow() override;

  // New bytes for this window: unless they equal the ones held, the study is read again (and
  // the study window built anew). Only the newest bytes' result is ever shown.
  void setDocument(XLSXDocument document);

  State state() const { return state_; }
  const QString& failureMessage() const { return failureMessage_; }
  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
  // The loaded document (while loaded).
  application::StudyDocument* studyDocument() const;
  StudyViewHandle* studyView() const { return studyView_.get(); }
  DisclaimerSheet* disclaimerSheet() const { return sheet_; }
  bool isShowingDisclaimer() const { return sheet_ != nullptr; }

  // Both begin by answering what stands over the window the safe way (DialogService::
  // answerStanding): no alert or sheet holds its end.
  void prepareToClose(std::function<void(bool mayClose)> done) override;
  void prepareToEnd(std::function<void(bool saved)> done) override;
  bool showsWorkbook() const override { return state_ == State::loaded; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildMenus();
  // The Ver menu holds the shown study window's commands; without one it is not shown.
  void showStudyCommands();
  void startLoad();
  void showLoaded(domain::Study study);
  void showFailed(const QString& message);
  void presentDisclaimerIfNeeded();
  // Before a close the user asked for: prepareToClose, then the study window's question
  // about commands still running in its terminals.
  void prepareToCloseOnRequest(std::function<void(bool mayClose)> done);
  void observeDocument();
  void refreshDocumentState();
  void restyle();

  XLSXDocument document_;
  std::optional<std::filesystem::path> fileURL_;
  StudyLoader loader_;
  LoadGeneration loads_;
  State state_ = State::loading;
  QString failureMessage_;

  QStackedWidget* stack_ = nullptr;
  QWidget* loadingView_ = nullptr;
  QLabel* loadingLabel_ = nullptr;
  QWidget* failedView_ = nullptr;
  QLabel* failedSymbol_ = nullptr;
  QLabel* failedTitle_ = nullptr;
  QLabel* failedMessage_ = nullptr;
  QPointer<QWidget> studyWidget_;

  std::shared_ptr<application::StudyDocument> study_;
  std::unique_ptr<StudyViewHandle> studyView_;
  application::StudyDocument::ObserverId observer_ = 0;
  application::StudyDocument* observed_ = nullptr;

  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  DisclaimerSheet* sheet_ = nullptr;
  bool closeApproved_ = false;
  bool askingToClose_ = false;
};

}  // namespace sarvel::app
