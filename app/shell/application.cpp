#include "app/shell/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "app/platform/app_style.h"
#include "app/platform/close_request_relay.h"
#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/platform/screen_registry.h"
#include "app/platform/single_instance.h"
#include "app/platform/symbol_icon.h"
#include "app/shell/app_delegate.h"
#include "app/shell/display_loss_watch.h"
#include "app/shell/document_window.h"
#include "app/shell/interface_language.h"
#include "app/shell/termination_signals.h"
#include "app/study_window/pending_git_work.h"
#include "app/updates/direct_update_manager.h"
#include "app/updates/feed_updater.h"
#include "app/updates/relaunch_trial.h"

// Resources of a static library are registered by name from the executable's side.
static void initShellResources() { Q_INIT_RESOURCE(shell); }

namespace sarvel::app {
namespace {

QStringList filesOf(const QStringList& arguments) {
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.isEmpty()) continue;
    // Paths go to another process with another working folder: make them absolute.
    files << QFileInfo(argument).absoluteFilePath();
  }
  return files;
}

// Another Sarvel holds the socket but does not take the files: its windows are its own, and
// starting a second application over the same workbooks would be worse than stopping here.
void tellInstanceNotResponding() {
  AlertRequest request(QStringLiteral("Sarvel ya se está ejecutando, pero no responde"),
                       QStringLiteral("Espera a que la ventana abierta de Sarvel vuelva a responder, o ciérrala, "
                                      "y vuelve a intentarlo."),
                       {AlertButton{QStringLiteral("Aceptar"), AlertButton::Role::accept}}, AlertRequest::Kind::warning);
  QEventLoop loop;
  DialogService::current().alert(nullptr, request, [&loop](int) { loop.quit(); });
  loop.exec();
}

}  // namespace

int runApplication(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sarvel"));
  QApplication::setOrganizationName(QStringLiteral("Sarvel"));
  QApplication::setApplicationVersion(QStringLiteral(SARVEL_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("sarvel-app"));

  installQtTranslations(app);

  initShellResources();
  AppStyle::install();
  SymbolIcon::ensureIconTheme();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/sarvel/sarvel.svg")));

  const QStringList files = filesOf(QApplication::arguments());
  auto instance = std::make_unique<SingleInstance>();
  // Listening can lose a race against another start; then that one takes the files.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const SingleInstance::HandOff handedOff = SingleInstance::handOff(files);
    if (handedOff == SingleInstance::HandOff::taken) return 0;
    if (handedOff == SingleInstance::HandOff::notResponding) {
      tellInstanceNotResponding();
      return 1;
    }
    if (instance->listen()) break;
  }
  // The delegate decides when the application ends (Ctrl+Q); closing the last window brings
  // the welcome window back instead.
  QApplication::setQuitOnLastWindowClosed(false);

  registerScreens();
  CloseRequestRelay::install();
  DocumentController::shared().setWindowFactory(
      [](XLSXDocument document, const std::filesystem::path& file) -> QWidget* {
        return new DocumentWindow(std::move(document), file, DocumentWindow::workbookLoader());
      });

  SarvelAppDelegate delegate;
  delegate.setSingleInstance(instance.get());
  // An installed update relaunches through the same road as Ctrl+Q.
  QPointer<SarvelAppDelegate> relaunching(&delegate);
  FeedUpdaterConfiguration::setApplicationRelaunchRoad([relaunching](StartNewVersion start,
                                                                     std::function<void(bool)> done) {
    if (relaunching) relaunching->quitAndRelaunch(std::move(start), std::move(done));
    else done(false);
  });
  // Started once, before any window; its first silent probe runs a few seconds later.
  DirectUpdateManager::shared().start();
  QObject::connect(instance.get(), &SingleInstance::filesReceived, &delegate, &SarvelAppDelegate::handleHandOff);
  TerminationSignals endingSignals([&delegate](int) { delegate.terminate(); });
  // The display gone, nothing can be asked any more: the edits are saved as a signal saves them.
  DisplayLossWatch displayLoss([&delegate] { delegate.endWithoutDisplay(); });

  delegate.openFiles(files);
  delegate.applicationDidFinishLaunching();
  // Once the launch check has shown this version's windows it is up: a relaunch trial that
  // names it makes it current, and one of another version that never came up is withdrawn
  // and said.
  QTimer::singleShot(0, &delegate, [&delegate] {
    if (const auto failure = RelaunchTrial::settleAtStart(QCoreApplication::applicationDirPath(),
                                                          QStringLiteral(SARVEL_VERSION),
                                                          std::chrono::system_clock::now()))
      delegate.showUpdateFailure(*failure);
  });
  const int code = QApplication::exec();
  // Windows go before the application object. Their edits are in the workbooks by now; the
  // checkpoint of their last save has a little while to end, then ends with what it started.
  // An end by a signal has none to give (a logout kills what is left a second later): the
  // checkpoint is made when the workbook next opens.
  for (QWidget* window : DocumentController::shared().windows()) delete window;
  PendingGitWork::shared().finish(delegate.endsUnasked() ? std::chrono::milliseconds(0)
                                                         : std::chrono::milliseconds(PendingGitWork::kGraceAtExit));
  return code;
}

}  // namespace sarvel::app
