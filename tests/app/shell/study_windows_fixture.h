// Real document windows over real workbooks, opened as the application opens them, for tests
// that walk out of a study window every way there is.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "app/platform/app_settings.h"
#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/platform/screen_registry.h"
#include "app/shell/app_delegate.h"
#include "app/shell/document_window.h"
#include "app/shell/termination_signals.h"
#include "app/study_window/study_view.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "tests/app/data_entry/data_entry_fixtures.h"

namespace sarvel::app::testing {

// The weight `subject` holds in `workbook` as it reads from disk.
inline domain::ObservationValue storedWeight(const std::filesystem::path& workbook, const char* subject) {
  const domain::Study study = storage::XLSXRepository::loadStudySync(workbook);
  const auto position = study.subjects().indexOf(domain::RecordID(kernel::Text(subject)));
  if (!position) return domain::ObservationValue::empty();
  const domain::ObservationValue* value = study.subjects()[*position].observation(kernel::Text("peso"), std::nullopt);
  return value ? *value : domain::ObservationValue::empty();
}

class StudyWindowsTest : public ::testing::Test {
 protected:
  explicit StudyWindowsTest(const std::string& scratchName) : scratch(scratchName) {}

  void SetUp() override {
    AppSettings::instance().setAcceptedDisclaimerVersion(2);
    registerScreens();
    ScreenFactories::shared().terminalPanel = {};
    DocumentController::shared().setWindowFactory(
        [](XLSXDocument document, const std::filesystem::path& file) -> QWidget* {
          return new DocumentWindow(std::move(document), file, DocumentWindow::workbookLoader());
        });
  }
  void TearDown() override {
    for (QWidget* window : DocumentController::shared().windows()) delete window;
    terminationSignals.reset();
    delegate.reset();
    ScreenFactories::shared() = saved;
    DialogService::setCurrent(nullptr);
    QCoreApplication::processEvents();
  }

  // A delegate of its own (quitting leaves one quitting), to which SIGTERM and SIGHUP go and
  // whose exits are noted in `exits` instead of ending the test.
  void startDelegate() {
    terminationSignals.reset();
    exits.clear();
    delegate = std::make_unique<SarvelAppDelegate>();
    delegate->launchCheck();
    delegate->exitApplication = [this](int code) { exits.push_back(code); };
    terminationSignals.emplace([this](int) {
      if (delegate) delegate->terminate();
    });
  }

  // A workbook of its own folder (and hidden history) holding the data-entry study.
  std::filesystem::path freshWorkbook(const std::string& name) {
    const std::filesystem::path folder = scratch.path() / name;
    std::filesystem::create_directories(folder);
    return storage::XLSXCreator::create(formStudy(), folder / "Registro.xlsx", "record_id");
  }

  // Opens `workbook` in its document window and returns its study window once shown, active
  // and watching its file.
  StudyView* open(const std::filesystem::path& workbook, QPointer<DocumentWindow>& window) {
    window = static_cast<DocumentWindow*>(
        DocumentController::shared().openDocument(QString::fromStdString(workbook.string())));
    if (!window) return nullptr;
    window->activateWindow();
    if (!QTest::qWaitFor([&] { return window->state() == DocumentWindow::State::loaded && window->isActiveWindow(); },
                         20000))
      return nullptr;
    auto* study = qobject_cast<StudyView*>(window->studyView()->widget());
    if (!study || !QTest::qWaitFor([&] { return study->lifecycle().isPolling(); }, 20000)) return nullptr;
    return study;
  }

  ScreenFactories saved = ScreenFactories::shared();
  kernel::ScratchDirectory scratch;
  std::unique_ptr<SarvelAppDelegate> delegate;
  std::vector<int> exits;
  std::optional<TerminationSignals> terminationSignals;
};

}  // namespace sarvel::app::testing
