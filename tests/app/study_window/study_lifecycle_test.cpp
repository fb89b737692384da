#include "app/study_window/study_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/study_window/pending_git_work.h"
#include "app/study_window/status_bar_text.h"
#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"
#include "tests/app/study_window/fake_lifecycle_environment.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::app {
namespace {

using application::AutosaveCoordinator;
using application::testing::number;
using application::testing::subject;
using application::testing::variable;
using namespace std::chrono_literals;
using Kind = AutosaveCoordinator::Status::Kind;

domain::Study baseStudy() {
  return application::testing::study({variable("peso")}, {}, {subject("1"), subject("2")});
}

// A window's lifecycle on virtual time: the scheduler's clock, background jobs and the posts
// back to the UI thread all move only when the test says so.
class LifecycleTest : public ::testing::Test {
 protected:
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  std::shared_ptr<kernel::ManualExecutor> ui = std::make_shared<kernel::ManualExecutor>();
  kernel::ManualExecutor background;
  std::shared_ptr<SerialWorkQueue> queue = std::make_shared<SerialWorkQueue>(background);
  domain::Study original = baseStudy();
  std::shared_ptr<testing::FakeEnvironment> env = std::make_shared<testing::FakeEnvironment>(original);
  application::StudyDocument document{original, clock};
  AutosaveCoordinator autosave{scheduler, clock};
  std::unique_ptr<StudyLifecycle> lifecycle;
  int alerts = 0;
  int dismissed = 0;
  std::vector<std::vector<std::string>> conflictAlerts;
  // With each conflict alert: why the save of the merged study failed (none: it was written),
  // and how many saves had been written by then.
  std::vector<std::optional<std::string>> conflictSaveFailures;
  std::vector<long> savesWhenConflictsTold;
  std::vector<std::optional<std::string>> blocked;
  std::vector<std::optional<std::string>> drops;

  void open(std::optional<std::filesystem::path> file = std::filesystem::path("/estudios/e.xlsx")) {
    lifecycle = std::make_unique<StudyLifecycle>(
        document, std::move(file), autosave, StudyLifecycle::Seams{scheduler, ui, background, queue, env});
    lifecycle->onExternalChangeAlert = [this] { ++alerts; };
    lifecycle->onExternalChangeAlertDismissed = [this] { ++dismissed; };
    lifecycle->onMergeConflicts = [this](const std::vector<domain::MergeConflict>& conflicts,
                                         const std::optional<std::string>& saveFailure) {
      std::vector<std::string> names;
      for (const auto& c : conflicts) names.push_back(c.description());
      conflictAlerts.push_back(names);
      conflictSaveFailures.push_back(saveFailure);
      savesWhenConflictsTold.push_back(saves());
    };
    lifecycle->onSaveBlocked = [this](const std::optional<std::string>& reason) { blocked.push_back(reason); };
    lifecycle->onSaveDrops = [this](const std::optional<std::string>& message) { drops.push_back(message); };
    lifecycle->start();
    drain();
    env->takeCalls();
  }

  // Runs background jobs and their posts back until nothing is left.
  void drain() {
    while (background.runOne() || ui->runOne()) {
    }
  }
  // Moves virtual time in small steps, finishing the work each step starts.
  void wait(std::chrono::milliseconds span) {
    for (auto done = 0ms; done < span; done += 100ms) {
      scheduler.advance(100ms);
      drain();
    }
  }
  void edit(double value, const char* record = "1") {
    document.setObservation(number(value), "peso", domain::RecordID(record), std::nullopt);
  }
  static domain::ObservationValue stored(const domain::Study& study, const char* record = "1") {
    for (const auto& s : study.subjects()) {
      if (!(s.id() == domain::RecordID(record))) continue;
      auto it = s.basalObservations().find(kernel::Text("peso"));
      return it == s.basalObservations().end() ? domain::ObservationValue() : it->second;
    }
    return domain::ObservationValue();
  }
  long saves() { return std::count(env->calls.begin(), env->calls.end(), "save"); }
};

TEST_F(LifecycleTest, OneSaveFourSecondsAfterTheLastEdit) {
  open();
  edit(70);
  wait(3s);
  edit(71);
  EXPECT_EQ(autosave.status().kind(), Kind::pending);
  wait(3900ms);
  EXPECT_EQ(saves(), 0) << "each edit restarts the delay";
  wait(200ms);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(stored(env->saved.back()), number(71));
  EXPECT_EQ(env->takeCalls(), (std::vector<std::string>{"lock", "save", "checkpoint:sarvel: save workbook", "unlock"}));
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::saved);
  EXPECT_EQ(lifecycle->gitTrackingStatus(), "checkpoint h2");
  EXPECT_EQ(lifecycle->lastKnownFileFingerprint(), env->file);
  wait(10s);
  EXPECT_EQ(saves(), 0) << "nothing more to save";
}

TEST_F(LifecycleTest, UndoBackToTheSavedStudyCancelsThePendingSave) {
  open();
  edit(70);
  document.undo();
  EXPECT_EQ(autosave.status().kind(), Kind::idle);
  wait(6s);
  EXPECT_EQ(saves(), 0);
}

TEST_F(LifecycleTest, OwnSaveIsNotTakenForAnOutsideChange) {
  open();
  edit(70);
  wait(4s);
  ASSERT_EQ(saves(), 1);
  wait(5s);  // two more poll ticks
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(std::count(env->calls.begin(), env->calls.end(), "load"), 0);
}

TEST_F(LifecycleTest, FailedCheckpointKeepsTheSaveAndSaysSo) {
  open();
  env->checkpointError = "Workbook validation failed: falta la hoja DICCIONARIO";
  edit(70);
  wait(4s);
  EXPECT_EQ(saves(), 1);
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::saved);
  EXPECT_EQ(lifecycle->gitTrackingStatus(), "sin checkpoint");
  EXPECT_EQ(lifecycle->gitTrackingError(), "Workbook validation failed: falta la hoja DICCIONARIO");
  EXPECT_EQ(lifecycle->lastKnownFileFingerprint(), env->file);
  env->checkpointError.reset();
  edit(71);
  wait(4s);
  EXPECT_EQ(lifecycle->gitTrackingStatus(), "checkpoint h2");
  EXPECT_FALSE(lifecycle->gitTrackingError().has_value());
}

TEST_F(LifecycleTest, FailedSaveKeepsTheDocumentDirtyAndMakesNoCheckpoint) {
  open();
  env->saveError = "No se pudo escribir el workbook: disco lleno";
  edit(70);
  wait(4s);
  EXPECT_TRUE(document.isDirty());
  EXPECT_EQ(autosave.status(), AutosaveCoordinator::Status::failed("No se pudo escribir el workbook: disco lleno"));
  EXPECT_EQ(std::count(env->calls.begin(), env->calls.end(), "checkpoint:sarvel: save workbook"), 0);
}

TEST_F(LifecycleTest, EditDuringTheSaveStaysUnsaved) {
  open();
  edit(70);
  scheduler.advance(4s);  // the save starts; its job waits on the background executor
  ASSERT_EQ(autosave.status().kind(), Kind::saving);
  edit(80);
  drain();
  EXPECT_EQ(stored(env->saved.back()), number(70));
  EXPECT_TRUE(document.isDirty()) << "the edit made while saving is not recorded as saved";
  wait(4s);
  EXPECT_EQ(stored(env->saved.back()), number(80));
  EXPECT_FALSE(document.isDirty());
}

// While a save is written, the user brings the study back to what the file held before it (an
// undo, the old number typed again). The delayed save that edit asked for was dropped, as the
// study then equalled the saved one; the save that ends writes the other study, so the next
// one is asked for and nothing says saved in between.
TEST_F(LifecycleTest, AnEditDuringTheSaveBackToTheStudyBeforeItIsSavedToo) {
  open();
  edit(70);
  scheduler.advance(4s);  // the save of 70 starts; its job waits on the background executor
  ASSERT_EQ(autosave.status().kind(), Kind::saving);
  document.undo();
  drain();
  ASSERT_EQ(saves(), 1);
  EXPECT_EQ(stored(env->saved.back()), number(70));
  EXPECT_TRUE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::pending);
  wait(4s);
  ASSERT_EQ(saves(), 2);
  EXPECT_EQ(stored(env->saved.back()), domain::ObservationValue()) << "the undone study is written";
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::saved);

  // The file holds 80; 81 is being written when 80 is typed again.
  edit(80);
  wait(4s);
  ASSERT_EQ(saves(), 3);
  edit(81);
  scheduler.advance(4s);
  ASSERT_EQ(autosave.status().kind(), Kind::saving);
  edit(80);
  EXPECT_FALSE(document.isDirty()) << "equal to the study the file held before this save";
  drain();
  EXPECT_EQ(stored(env->saved.back()), number(81));
  EXPECT_TRUE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::pending);
  wait(4s);
  ASSERT_EQ(saves(), 5);
  EXPECT_EQ(stored(env->saved.back()), number(80));
  EXPECT_EQ(autosave.status().kind(), Kind::saved);
  wait(10s);
  EXPECT_EQ(saves(), 5);
}

// Failures are said in Spanish wherever they show: the status line and the save button (the
// coordinator's failure) and the close alert (the answer of prepareToClose).
TEST_F(LifecycleTest, SaveFailuresAreSaidInTheUsersWords) {
  const auto withVariables = [](std::vector<const char*> names) {
    std::vector<domain::VariableDef> dictionary;
    for (const char* name : names) dictionary.push_back(variable(name));
    return application::testing::study(dictionary, {}, {subject("1")});
  };
  struct Case {
    const char* name;
    std::exception_ptr error;
    domain::Study study;
    std::string said;
  };
  const Case cases[] = {
      {"the lock held past the wait",
       std::make_exception_ptr(storage::WorkbookBusyError("Another Sarvel operation is running on e.xlsx.")),
       baseStudy(), "Otra operación de Sarvel está usando e.xlsx; se guardará en cuanto termine."},
      {"a lock that cannot be used",
       std::make_exception_ptr(storage::WorkbookLockError("Refusing to follow the symbolic link at /e/.sarvel.")),
       baseStudy(),
       "No se pudo reservar e.xlsx para guardarlo: su carpeta .sarvel o el archivo de bloqueo que hay en ella no se "
       "pueden usar; no se ha guardado nada."},
      {"a variable named twice",
       std::make_exception_ptr(storage::WriterError::duplicateVariables({kernel::Text("v005")})),
       withVariables({"peso", "v005", "v005"}),
       "Nombre de variable repetido en el diccionario: v005; no se ha guardado nada."},
      {"two variables named twice",
       std::make_exception_ptr(storage::WriterError::duplicateVariables({kernel::Text("a"), kernel::Text("b")})),
       withVariables({"peso", "a", "b", "a", "b"}),
       "Nombres de variable repetidos en el diccionario: a, b; no se ha guardado nada."},
      {"a full disk",
       std::make_exception_ptr(kernel::FileError("cannot create /e/.x: No space left on device", ENOSPC)),
       baseStudy(), "Error de archivo al guardar e.xlsx: no queda espacio en el disco; no se ha guardado nada."},
      {"a file call without its reason",
       std::make_exception_ptr(kernel::FileError("cannot sync /e/.x: Input/output error")), baseStudy(),
       "Error de archivo al guardar e.xlsx; no se ha guardado nada."},
      {"the storage's own Spanish", std::make_exception_ptr(storage::WriterError::readOnlyWorkbook("e.xlsx")),
       baseStudy(), "El workbook e.xlsx es de solo lectura; no se ha guardado nada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document.replace(c.study);
    env->disk = c.study;
    env->saveException = c.error;
    open();
    edit(70);
    std::optional<std::optional<std::string>> answer;
    lifecycle->prepareToClose([&](std::optional<std::string> failure) { answer = failure; });
    drain();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.said) << "the close alert";
    EXPECT_EQ(autosave.status(), AutosaveCoordinator::Status::failed(c.said)) << "the status line and the save button";
    lifecycle.reset();
  }
}

TEST_F(LifecycleTest, ASaveThatGaveUpWaitingForTheLockRunsAgainOnceItIsFree) {
  open();
  env->lockBusy = true;
  edit(70);
  wait(4s);
  EXPECT_EQ(autosave.status(),
            AutosaveCoordinator::Status::failed("Otra operación de Sarvel está usando e.xlsx; se guardará en cuanto termine."));
  EXPECT_EQ(saves(), 0);
  env->takeCalls();
  wait(10s);
  EXPECT_TRUE(env->calls.empty()) << "nothing is tried while the lock stays held";
  env->lockBusy = false;
  wait(2s);
  ASSERT_EQ(saves(), 1) << "the next poll finds the lock free and saves";
  EXPECT_EQ(stored(env->saved.back()), number(70));
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::saved);
  wait(10s);
  EXPECT_EQ(saves(), 1);

  // The edits taken back while waiting: nothing is left to save, nothing runs.
  env->lockBusy = true;
  edit(71);
  wait(4s);
  ASSERT_EQ(autosave.status().kind(), Kind::failed);
  document.undo();
  env->lockBusy = false;
  wait(4s);
  EXPECT_EQ(saves(), 1);
}

TEST_F(LifecycleTest, AFailureGoesWhenItsEditsAreTakenBack) {
  open();
  env->saveError = "El workbook e.xlsx es de solo lectura; no se ha guardado nada.";
  edit(70);
  wait(4s);
  ASSERT_EQ(autosave.status().kind(), Kind::failed);
  document.undo();
  EXPECT_EQ(autosave.status().kind(), Kind::idle) << "clean: nothing is left unsaved";

  // Taken back while the failing save ran.
  edit(71);
  scheduler.advance(4s);
  ASSERT_EQ(autosave.status().kind(), Kind::saving);
  document.undo();
  drain();
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), Kind::idle);

  // A failure with edits still unsaved stays said.
  edit(72);
  wait(4s);
  EXPECT_EQ(autosave.status().kind(), Kind::failed);
}

TEST_F(LifecycleTest, OutsideRewriteOfACleanDocumentReloadsSilently) {
  open();
  edit(70);
  document.undo();
  env->rewrite(application::testing::study({variable("peso"), variable("talla")}, {}, {subject("9")}));
  wait(2s);
  EXPECT_EQ(document.study().dictionary().size(), 2u);
  EXPECT_FALSE(document.canUndo());
  EXPECT_FALSE(document.canRedo());
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(lifecycle->lastKnownFileFingerprint(), env->file);
  wait(4s);
  EXPECT_EQ(saves(), 0);
}

TEST_F(LifecycleTest, OutsideRewriteOfADirtyDocumentRaisesTheAlertAndHoldsTheSave) {
  open();
  edit(70);
  env->rewrite(application::testing::study({variable("peso")}, {}, {subject("1")}));
  wait(2s);
  EXPECT_EQ(alerts, 1);
  EXPECT_TRUE(lifecycle->showsExternalChangeAlert());
  EXPECT_EQ(lifecycle->pendingExternalFingerprint(), env->file);
  wait(20s);
  EXPECT_EQ(alerts, 1) << "the open alert is not raised twice";
  EXPECT_EQ(saves(), 0) << "nothing is written over the outside change while the user decides";
  EXPECT_EQ(autosave.status().kind(), Kind::pending);

  lifecycle->acknowledgeExternalChange();  // "Seguir editando"
  EXPECT_FALSE(lifecycle->showsExternalChangeAlert());
  wait(2s);
  EXPECT_EQ(alerts, 1) << "the same file state does not alert again";
  EXPECT_EQ(saves(), 1) << "the kept edits are saved at once with the change";
  EXPECT_EQ(stored(env->saved.back()), number(70));
  wait(4s);
  EXPECT_EQ(saves(), 1);

  edit(71);
  env->rewrite(baseStudy());
  wait(2s);
  EXPECT_EQ(alerts, 2) << "a further change alerts again";
  lifecycle->reloadFromDisk();  // "Recargar desde disco"
  drain();
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(stored(document.study()), domain::ObservationValue());
  EXPECT_FALSE(document.canUndo());
  EXPECT_FALSE(lifecycle->showsExternalChangeAlert());
  EXPECT_EQ(autosave.status().kind(), Kind::idle);
}

TEST_F(LifecycleTest, SaveRefusesToWriteOverAChangeThePollHasNotSeen) {
  open();
  edit(70);
  wait(3s);
  env->rewrite(baseStudy());  // lands between the last tick and the save
  scheduler.advance(1s);
  drain();
  EXPECT_EQ(saves(), 0);
  EXPECT_TRUE(document.isDirty());
  EXPECT_TRUE(lifecycle->showsExternalChangeAlert());
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(autosave.status().kind(), Kind::pending);
  EXPECT_EQ(env->takeCalls(), (std::vector<std::string>{"lock", "unlock"}));
  lifecycle->save();  // Ctrl+S while the choice is open writes nothing either
  drain();
  EXPECT_EQ(saves(), 0);
}

TEST_F(LifecycleTest, SilentReloadYieldsToAnEditMadeWhileLoading) {
  open();
  env->rewrite(application::testing::study({variable("peso")}, {}, {subject("1")}));
  scheduler.advance(2s);  // the tick starts the reload
  edit(70);               // the user types before the load returns
  drain();
  EXPECT_EQ(stored(document.study()), number(70));
  EXPECT_TRUE(lifecycle->showsExternalChangeAlert());
  EXPECT_EQ(alerts, 1);
}

TEST_F(LifecycleTest, DeletedWorkbookIsSkipped) {
  open();
  env->file.reset();
  wait(6s);
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(std::count(env->calls.begin(), env->calls.end(), "load"), 0);
  EXPECT_TRUE(lifecycle->lastKnownFileFingerprint().has_value());
}

// The alert says that without edits nothing is written; nothing else says a save is pending.
TEST_F(LifecycleTest, UnreadableReplacementAlertsAndShowsAPendingSaveOnlyWithEditsToSave) {
  open();
  env->rewrite(std::nullopt);
  wait(2s);
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(document.study(), original);
  EXPECT_EQ(autosave.status().kind(), Kind::idle);
  EXPECT_EQ(lifecycle->pendingExternalFingerprint(), env->file);
  wait(10s);
  EXPECT_EQ(autosave.status().kind(), Kind::idle);
  EXPECT_EQ(saves(), 0);

  edit(70);
  EXPECT_EQ(autosave.status().kind(), Kind::pending) << "now there is something to save once the user decides";
  wait(10s);
  EXPECT_EQ(saves(), 0);
}

TEST_F(LifecycleTest, FirstChangeSeenAfterAnUnreadableBaselineOnlyBecomesTheBaseline) {
  env->file.reset();
  open();
  env->file = FileFingerprint{77, 1};
  wait(2s);
  EXPECT_EQ(lifecycle->lastKnownFileFingerprint(), env->file);
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(std::count(env->calls.begin(), env->calls.end(), "load"), 0);
}

TEST_F(LifecycleTest, PreparationStatusesInOrder) {
  struct Case {
    const char* name;
    bool installer;
    bool guidanceCurrent;
    bool firstCheckpointMade;
    std::optional<std::string> prepareError;
    std::vector<std::string> statuses;  // as the status bar sees them, after "checkpoint pendiente"
    std::optional<std::string> error;
    // The preparation's checkpoint finds the history did not read back whole.
    std::optional<std::string> mendedFrom = std::nullopt;
  };
  const Case cases[] = {
      {"fresh folder with the installer", true, false, false, {}, {"checkpoint h1", "agents v5 h2"}, {}},
      {"fresh folder without the installer", false, false, false, {}, {"checkpoint h1"}, {}},
      {"tracked workbook, current guidance", true, true, true, {}, {"preparado", "preparado"}, {}},
      {"tracked workbook, no installer", false, false, true, {}, {"preparado"}, {}},
      {"git missing", true, false, false, "Git is not available.", {"sin tracking"}, "Git is not available."},
      {"a history a power loss left damaged", false, false, false, {},
       {"checkpoint h1 (historial reparado)"}, {}, "9f8e7d6"},
      {"a history a power loss left damaged, and guidance to install", true, false, false, {},
       {"checkpoint h1 (historial reparado)", "agents v5 h2 (historial reparado)"}, {},
       "9f8e7d6"},
      {"a history none of whose commits reads back", false, false, false, {},
       {"checkpoint h1 (historial reiniciado)"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env = std::make_shared<testing::FakeEnvironment>(original);
    env->installer = c.installer;
    env->guidanceCurrent = c.guidanceCurrent;
    env->firstCheckpointMade = c.firstCheckpointMade;
    env->prepareError = c.prepareError;
    env->mendedFrom = c.mendedFrom;
    lifecycle = std::make_unique<StudyLifecycle>(document, std::filesystem::path("/estudios/e.xlsx"), autosave,
                                                 StudyLifecycle::Seams{scheduler, ui, background, queue, env});
    std::vector<std::string> seen;
    lifecycle->onStateChanged = [&] { seen.push_back(lifecycle->gitTrackingStatus()); };
    EXPECT_EQ(lifecycle->gitTrackingStatus(), "checkpoint pendiente");
    lifecycle->start();
    drain();
    EXPECT_EQ(seen, c.statuses);
    EXPECT_EQ(lifecycle->gitTrackingError(), c.error);
    EXPECT_TRUE(lifecycle->isPolling()) << "the poll runs after any preparation";
    const bool installed = std::count(env->calls.begin(), env->calls.end(), "install:Estudio") == 1;
    EXPECT_EQ(installed, c.installer && !c.guidanceCurrent && !c.prepareError);
  }
}

// Guidance Sarvel could not make its own (current or not) is said beside the history's state,
// which it does not touch, and stays said as saves go on.
TEST_F(LifecycleTest, GuidanceThatCannotBeOursIsSaidForAsLongAsTheWindowIsOpen) {
  for (const bool current : {false, true}) {
    SCOPED_TRACE(current ? "current guidance" : "guidance to install");
    env = std::make_shared<testing::FakeEnvironment>(original);
    env->installer = true;
    env->guidanceCurrent = current;
    env->guidanceError = "La guía de agentes no se instaló: no se pudo escribir '.sarvel/tools/sarvel'.";
    open();
    drain();
    EXPECT_EQ(lifecycle->gitTrackingStatus(), "checkpoint h1");
    EXPECT_EQ(lifecycle->gitTrackingError(), std::nullopt);
    EXPECT_EQ(lifecycle->agentGuidanceError(), env->guidanceError);
    EXPECT_EQ(std::count(env->calls.begin(), env->calls.end(), "checkpoint:sarvel: update agent guidance"), 0);

    edit(current ? 71 : 70);
    lifecycle->save();
    drain();
    EXPECT_EQ(lifecycle->gitTrackingStatus(), "checkpoint h2");
    EXPECT_EQ(StatusBarText::gitText(lifecycle->gitTrackingStatus(), lifecycle->gitTrackingError(),
                                     lifecycle->agentGuidanceError()),
              "git local: checkpoint h2 \u00B7 " + *env->guidanceError);
  }
}

TEST_F(LifecycleTest, DocumentWithoutAFileIsNeverSavedOrPolled) {
  open(std::nullopt);
  EXPECT_EQ(lifecycle->gitTrackingStatus(), "no disponible");
  EXPECT_FALSE(lifecycle->isPolling());
  edit(70);
  EXPECT_EQ(autosave.status().kind(), Kind::idle);
  lifecycle->save();
  drain();
  EXPECT_EQ(autosave.status().kind(), Kind::saved);
  EXPECT_TRUE(env->calls.empty());
  std::optional<std::optional<std::string>> closed;
  lifecycle->prepareToClose([&](std::optional<std::string> failure) { closed = failure; });
  ASSERT_TRUE(closed.has_value()) << "closes at once";
  EXPECT_FALSE(closed->has_value());
}

TEST_F(LifecycleTest, SavesWaitForThePreparationOnTheFoldersQueue) {
  env->installer = true;
  lifecycle = std::make_unique<StudyLifecycle>(document, std::filesystem::path("/estudios/e.xlsx"), autosave,
                                               StudyLifecycle::Seams{scheduler, ui, background, queue, env});
  lifecycle->start();
  edit(70);
  lifecycle->save();
  EXPECT_EQ(background.pendingCount(), 2u) << "the save-blocker check and one job of the folder at a time";
  drain();
  EXPECT_EQ(env->calls, (std::vector<std::string>{"lock", "prepare:sarvel: initial workbook checkpoint", "guidance?",
                                                  "install:Estudio", "checkpoint:sarvel: update agent guidance",
                                                  "unlock", "lock", "save", "checkpoint:sarvel: save workbook",
                                                  "unlock"}));
  EXPECT_EQ(lifecycle->gitTrackingStatus(), "checkpoint h3");
}

TEST_F(LifecycleTest, ClosingSavesFirstAndReportsAFailure) {
  open();
  std::vector<std::optional<std::string>> answers;
  auto record = [&](std::optional<std::string> failure) { answers.push_back(failure); };

  lifecycle->prepareToClose(record);
  EXPECT_EQ(answers.size(), 1u) << "nothing unsaved: closes at once";

  edit(70);
  lifecycle->prepareToClose(record);
  EXPECT_EQ(answers.size(), 1u) << "waits for the save";
  drain();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(stored(env->saved.back()), number(70));

  env->saveError = "Permiso denegado";
  edit(71);
  lifecycle->prepareToClose(record);
  drain();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], "Permiso denegado");
  EXPECT_TRUE(document.isDirty());
}

TEST_F(LifecycleTest, ResultsForAClosedWindowAreDropped) {
  open();
  edit(70);
  lifecycle->save();
  background.runUntilIdle();  // the write happened; its result waits for the UI thread
  lifecycle.reset();
  ui->runUntilIdle();
  EXPECT_TRUE(document.isDirty()) << "no one marked the closed window's document";
  EXPECT_EQ(saves(), 1);
}

TEST_F(LifecycleTest, KeepEditingMergesTheEditsOntoTheChangeOnDiskAndSavesBoth) {
  open();
  edit(70, "1");
  // An agent's patch sets another subject's value meanwhile.
  env->rewrite(document.savedSnapshot().withSubjects(
      {subject("1"), subject("2", {{kernel::Text("peso"), number(81)}})}));
  wait(2s);
  ASSERT_TRUE(lifecycle->showsExternalChangeAlert());
  lifecycle->acknowledgeExternalChange();
  drain();
  ASSERT_EQ(saves(), 1);
  EXPECT_EQ(stored(env->saved.back(), "1"), number(70)) << "the window's edit";
  EXPECT_EQ(stored(env->saved.back(), "2"), number(81)) << "the change on disk";
  EXPECT_EQ(stored(document.study(), "2"), number(81));
  EXPECT_FALSE(document.isDirty());
  EXPECT_FALSE(document.canUndo()) << "the history does not lead to the merged study";
  EXPECT_TRUE(conflictAlerts.empty());
  EXPECT_EQ(lifecycle->lastKnownFileFingerprint(), env->file);
  wait(6s);
  EXPECT_EQ(alerts, 1) << "the window's own write after the merge is not an outside change";
  EXPECT_EQ(saves(), 1);
}

TEST_F(LifecycleTest, KeepEditingNamesTheCellsChangedOnBothSidesAndKeepsTheWindowsValue) {
  open();
  edit(70, "1");
  env->rewrite(document.savedSnapshot().withSubjects({subject("1", {{kernel::Text("peso"), number(99)}}), subject("2")}));
  wait(2s);
  lifecycle->acknowledgeExternalChange();
  drain();
  EXPECT_EQ(conflictAlerts, (std::vector<std::vector<std::string>>{{"sujeto 1, peso"}}));
  ASSERT_EQ(saves(), 1);
  EXPECT_EQ(stored(env->saved.back(), "1"), number(70));
}

TEST_F(LifecycleTest, ConflictsAreToldOnceTheMergedStudysSaveEndedWithWhetherItWasWritten) {
  struct Case {
    const char* name;
    std::optional<std::string> saveError;  // why the folder refuses the save
  };
  const Case cases[] = {
      {"a folder that takes the save", std::nullopt},
      {"a read-only folder", "El workbook e.xlsx es de solo lectura; no se ha guardado nada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conflictAlerts.clear();
    conflictSaveFailures.clear();
    savesWhenConflictsTold.clear();
    document.replace(baseStudy());
    env = std::make_shared<testing::FakeEnvironment>(baseStudy());
    env->saveError = c.saveError;
    open();
    edit(70, "1");
    env->rewrite(document.savedSnapshot().withSubjects({subject("1", {{kernel::Text("peso"), number(99)}}), subject("2")}));
    wait(2s);
    lifecycle->acknowledgeExternalChange();
    drain();
    ASSERT_EQ(conflictAlerts, (std::vector<std::vector<std::string>>{{"sujeto 1, peso"}}));
    EXPECT_EQ(savesWhenConflictsTold, std::vector<long>{1}) << "told once the save had run, not before";
    EXPECT_EQ(conflictSaveFailures.front().has_value(), c.saveError.has_value());
    if (c.saveError) {
      ASSERT_EQ(autosave.status().kind(), Kind::failed);
      EXPECT_EQ(conflictSaveFailures.front(), autosave.status().failureMessage()) << "the reason the status shows";
      EXPECT_TRUE(document.isDirty()) << "the window's values are only in the window";
    } else {
      EXPECT_EQ(stored(env->saved.back(), "1"), number(70));
      EXPECT_FALSE(document.isDirty());
    }
    wait(6s);
    EXPECT_EQ(conflictAlerts.size(), 1u) << "told once, whatever saves follow";
    lifecycle.reset();
  }
}

TEST_F(LifecycleTest, KeepEditingOverAFileThatDoesNotReadWritesTheWindowsStudy) {
  open();
  edit(70, "1");
  env->rewrite(std::nullopt);
  wait(2s);
  ASSERT_TRUE(lifecycle->showsExternalChangeAlert());
  lifecycle->acknowledgeExternalChange();
  wait(5s);
  ASSERT_EQ(saves(), 1);
  EXPECT_EQ(stored(env->saved.back(), "1"), number(70));
}

TEST_F(LifecycleTest, TheAlertIsDismissedWhenItsQuestionIsGone) {
  // The file came back readable: the reload by the poll closes the alert.
  open();
  env->rewrite(std::nullopt);
  wait(2s);
  ASSERT_EQ(alerts, 1);
  env->rewrite(baseStudy());
  wait(2s);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(lifecycle->showsExternalChangeAlert());
  EXPECT_EQ(document.study().dictionary(), baseStudy().dictionary());

  // The edits were undone, so the next tick reloads silently: the alert closes too.
  edit(70);
  env->rewrite(baseStudy());
  wait(2s);
  ASSERT_EQ(alerts, 2);
  document.undo();
  env->rewrite(baseStudy());
  wait(2s);
  EXPECT_EQ(dismissed, 2);
  EXPECT_FALSE(lifecycle->showsExternalChangeAlert());

  // The file went back to the state the window knows.
  edit(71);
  const auto known = env->file;
  env->rewrite(baseStudy());
  wait(2s);
  ASSERT_EQ(alerts, 3);
  env->file = known;
  wait(2s);
  EXPECT_EQ(dismissed, 3);
  EXPECT_FALSE(lifecycle->showsExternalChangeAlert());
  wait(4s);
  ASSERT_FALSE(env->saved.empty()) << "the held autosave runs again";
  EXPECT_EQ(stored(env->saved.back()), number(71));
}

// What the alert says for reasons only a change outside Sarvel mends.
std::string mendedOutside(const std::string& reason) {
  return reason + "\n\nLos cambios que hagas no se podrán guardar hasta que esto se corrija fuera de Sarvel.";
}

TEST_F(LifecycleTest, AWorkbookThatCannotBeSavedSaysSoOnOpeningAndAfterAReload) {
  env->blocker = "PACIENTES_WIDE tiene datos que Sarvel no lee: F2.";
  open();
  ASSERT_EQ(blocked, (std::vector<std::optional<std::string>>{mendedOutside(*env->blocker)}));
  EXPECT_EQ(lifecycle->saveBlocker(), mendedOutside(*env->blocker));
  env->rewrite(baseStudy());
  wait(2s);
  ASSERT_EQ(blocked.size(), 1u) << "said once while the reason stands";
  env->blocker = "El workbook e.xlsx es de solo lectura.";
  env->rewrite(baseStudy());
  wait(2s);
  EXPECT_EQ(blocked.back(), mendedOutside(*env->blocker));
  env->blocker.reset();
  env->rewrite(baseStudy());
  wait(2s);
  ASSERT_EQ(blocked.size(), 3u);
  EXPECT_EQ(blocked.back(), std::nullopt) << "mended outside: the alert may go";
}

// What a save would drop from the managed sheets is said when the workbook opens, once while it
// stands, and the saying goes once a save has dropped it or the file no longer holds it.
TEST_F(LifecycleTest, WhatASaveWouldDropIsSaidOnOpeningAndGoesWithTheFirstSave) {
  const std::string line =
      "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: 1 nota y los paneles inmovilizados.";
  const std::string said =
      line +
      "\n\nSarvel reescribe las hojas DICCIONARIO, CATALOGOS y PACIENTES_WIDE solo con sus valores: el primer "
      "guardado quitará todo esto del workbook. La copia de seguridad que Sarvel hace junto al workbook antes de "
      "guardar, y su historial, conservarán el archivo tal como está ahora.";
  env->drops = line;
  open();
  ASSERT_EQ(drops, (std::vector<std::optional<std::string>>{said}));
  EXPECT_EQ(lifecycle->saveDrops(), said);
  EXPECT_TRUE(blocked.empty()) << "nothing stands in a save's way";
  env->rewrite(baseStudy());
  wait(2s);
  EXPECT_EQ(drops.size(), 1u) << "said once while it stands";

  // A save that fails drops nothing.
  env->saveError = "No se pudo escribir el workbook: disco lleno";
  edit(70);
  wait(4s);
  EXPECT_EQ(drops.size(), 1u);
  env->saveError.reset();
  lifecycle->save();
  drain();
  ASSERT_EQ(env->saved.size(), 1u);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops.back(), std::nullopt) << "the save dropped it: the alert goes";
  EXPECT_EQ(lifecycle->saveDrops(), std::nullopt);

  // Another program puts a note back, then takes it out again.
  env->drops = line;
  env->rewrite(baseStudy());
  wait(2s);
  ASSERT_EQ(drops.size(), 3u);
  EXPECT_EQ(drops.back(), said);
  env->drops.reset();
  env->rewrite(baseStudy());
  wait(2s);
  ASSERT_EQ(drops.size(), 4u);
  EXPECT_EQ(drops.back(), std::nullopt);
}

TEST_F(LifecycleTest, ADictionaryThatNamesAVariableTwiceIsSaidOnOpeningWithTheOtherReasons) {
  // Every save of such a study fails; the window says so before the first edit.
  const auto repeated = [](std::vector<const char*> names) {
    std::vector<domain::VariableDef> dictionary;
    for (const char* name : names) dictionary.push_back(variable(name));
    return application::testing::study(dictionary, {}, {subject("1")});
  };
  struct Case {
    const char* name;
    domain::Study study;
    std::optional<std::string> outside;
    std::optional<std::string> said;
  };
  const Case cases[] = {
      {"one name twice", repeated({"peso", "edad", "peso"}), std::nullopt,
       "Nombre de variable repetido en el diccionario: peso.\n\nLos cambios que hagas no se podrán guardar hasta "
       "que cada variable tenga un nombre único (en Diccionario)."},
      {"two names, with cells the save would drop", repeated({"peso", "edad", "edad", "peso", "peso"}),
       "DICCIONARIO tiene datos que Sarvel no lee: la columna comentario_extra.",
       "DICCIONARIO tiene datos que Sarvel no lee: la columna comentario_extra.\n\nNombres de variable repetidos en el "
       "diccionario: edad, peso.\n\nLos cambios que hagas no se podrán guardar hasta que esto se corrija fuera de "
       "Sarvel y cada variable tenga un nombre único (en Diccionario)."},
      {"every name once", repeated({"peso", "edad"}), std::nullopt, std::nullopt},
      {"a dictionary as another program wrote it",
       storage::XLSXRepository::loadStudySync(std::filesystem::path(SARVEL_FIXTURES_DIR) / "save" /
                                              "duplicate_variable.xlsx"),
       std::nullopt,
       "Nombre de variable repetido en el diccionario: peso.\n\nLos cambios que hagas no se podrán guardar hasta "
       "que cada variable tenga un nombre único (en Diccionario)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document.replace(c.study);
    env->blocker = c.outside;
    env->disk = c.study;
    blocked.clear();
    open();
    EXPECT_EQ(lifecycle->saveBlocker(), c.said);
    if (c.said) {
      EXPECT_EQ(blocked, (std::vector<std::optional<std::string>>{c.said}));
    } else {
      EXPECT_TRUE(blocked.empty());
    }
  }
}

// Jobs run on a thread of their own, in order, so that a git step that does not end by itself
// can run while the test goes on; the last job has run when the executor goes.
class ThreadExecutor final : public kernel::Executor {
 public:
  ThreadExecutor() : worker_([this] { work(); }) {}
  ~ThreadExecutor() override { join(); }
  // Runs what was posted, then stops.
  void join() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  void post(Task task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
  }

 private:
  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

// Posts from any thread, run on the test's thread as they come.
class WaitedExecutor final : public kernel::Executor {
 public:
  void post(Task task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
  }
  // Runs posts until `done` holds; false when it still does not after five seconds of waiting.
  bool runUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_until(lock, giveUp, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
};

// A study window whose jobs run on a thread: a git step that does not end by itself (something
// it reads waits for ever) can run while the test goes on.
struct ThreadedWindow {
  explicit ThreadedWindow(kernel::ManualClock& clock, kernel::ManualScheduler& scheduler)
      : document(baseStudy(), clock),
        autosave(scheduler, clock),
        lifecycle(std::make_unique<StudyLifecycle>(
            document, std::filesystem::path("/estudios/e.xlsx"), autosave,
            StudyLifecycle::Seams{scheduler, posts, background, std::make_shared<SerialWorkQueue>(background), env})) {
    env->installer = true;
  }
  void edit(double value) { document.setObservation(number(value), "peso", domain::RecordID("1"), std::nullopt); }
  bool saved() const { return autosave.status().kind() == Kind::saved; }

  std::shared_ptr<WaitedExecutor> posts = std::make_shared<WaitedExecutor>();
  std::shared_ptr<testing::FakeEnvironment> env = std::make_shared<testing::FakeEnvironment>(baseStudy());
  application::StudyDocument document;
  AutosaveCoordinator autosave;
  ThreadExecutor background;  // joined once the lifecycle is gone
  std::unique_ptr<StudyLifecycle> lifecycle;
};

// The save is said once the file is written; its checkpoint follows and changes only the git
// status. One that does not end holds the next save a while, then gives way to it, and that
// save's checkpoint records the workbook instead.
TEST_F(LifecycleTest, ASavesCheckpointThatDoesNotEndHoldsNoSave) {
  ThreadedWindow window(clock, scheduler);
  window.lifecycle->start();
  ASSERT_TRUE(window.posts->runUntil([&] { return window.lifecycle->isPolling(); }));
  window.env->hangAt("checkpoint:sarvel: save workbook");
  window.edit(70);
  window.lifecycle->save();
  ASSERT_TRUE(window.posts->runUntil([&] { return window.saved(); })) << "the save waited on its checkpoint";
  EXPECT_EQ(window.lifecycle->gitTrackingStatus(), StudyLifecycle::kPendingCheckpoint);

  window.edit(71);
  window.lifecycle->save();
  // It holds the next save for a while only; then it gives way.
  EXPECT_FALSE(window.posts->runUntil([&] { return window.env->hangingStepCancelled.load(); }))
      << "a running checkpoint gave way at once";
  scheduler.advance(StudyLifecycle::kCheckpointGrace);
  // The opening made h1 and h2; the checkpoint that hung made none.
  ASSERT_TRUE(window.posts->runUntil([&] { return window.lifecycle->gitTrackingStatus() == "checkpoint h3"; }))
      << window.lifecycle->gitTrackingStatus();
  EXPECT_TRUE(window.env->hangingStepCancelled);
  EXPECT_TRUE(window.saved());
  EXPECT_FALSE(window.lifecycle->gitTrackingError());
  window.lifecycle.reset();
  window.background.join();
  ASSERT_EQ(window.env->saved.size(), 2u);
  EXPECT_EQ(stored(window.env->saved.back()), number(71));
}

// History work that does not end, the opening's (its first checkpoint, its packing) as much as
// a save's checkpoint, holds a save for the grace at most: the git status says early on that the
// save waits for the history, and then the work is ended and the save written; its checkpoint
// records the workbook.
TEST_F(LifecycleTest, ASaveIsWrittenWithinTheGraceWhateverHistoryWorkHangs) {
  struct Case {
    const char* name;
    const char* hangingStep;
    bool afterASave;  // the hanging step is the checkpoint of a save made before
    const char* checkpoint;  // the git status once the save's checkpoint is made
  };
  for (const Case& c : {Case{"the opening's preparation", "prepare:sarvel: initial workbook checkpoint", false,
                             "checkpoint h1"},
                        Case{"a save's checkpoint", "checkpoint:sarvel: save workbook", true, "checkpoint h2"}}) {
    SCOPED_TRACE(c.name);
    ThreadedWindow window(clock, scheduler);
    window.env->installer = false;
    window.env->hangAt(c.hangingStep);
    window.lifecycle->start();
    if (c.afterASave) {
      ASSERT_TRUE(window.posts->runUntil([&] { return window.lifecycle->isPolling(); }));
      window.edit(69);
      window.lifecycle->save();
      ASSERT_TRUE(window.posts->runUntil([&] { return window.saved(); }));
    }
    ASSERT_TRUE(window.env->waitUntilHanging(5s));
    window.edit(70);
    window.lifecycle->save();
    scheduler.advance(StudyLifecycle::kSlowHistoryNotice);
    EXPECT_EQ(StatusBarText::gitText(window.lifecycle->gitTrackingStatus(), window.lifecycle->gitTrackingError()),
              std::string("git local: ") + StudyLifecycle::kSlowHistory);
    EXPECT_FALSE(window.env->hangingStepCancelled);
    scheduler.advance(StudyLifecycle::kHistoryGivesWay - StudyLifecycle::kSlowHistoryNotice);
    ASSERT_TRUE(window.posts->runUntil([&] { return window.saved(); })) << "the save waited past the grace";
    EXPECT_TRUE(window.env->hangingStepCancelled);
    ASSERT_TRUE(window.posts->runUntil([&] { return window.lifecycle->gitTrackingStatus() == c.checkpoint; }))
        << window.lifecycle->gitTrackingStatus();
    EXPECT_FALSE(window.lifecycle->gitTrackingError());
    window.lifecycle.reset();
    window.background.join();
    EXPECT_EQ(stored(window.env->saved.back()), number(70));
  }
}

// Closing (Ctrl+Q, a termination signal, the window's close) never waits on git: the opening's
// steps (which a save waits for: they record the workbook as it was opened) and a save's
// checkpoint that do not end give way, the edits are saved first, and the guidance is made
// Sarvel's all the same.
TEST_F(LifecycleTest, AGitStepThatDoesNotEndGivesWayToClosing) {
  for (const bool opening : {true, false}) {
    SCOPED_TRACE(opening ? "the opening's first checkpoint" : "a save's checkpoint");
    ThreadedWindow window(clock, scheduler);
    if (opening) window.env->hangAt("prepare:sarvel: initial workbook checkpoint");
    window.lifecycle->start();
    if (!opening) {
      ASSERT_TRUE(window.posts->runUntil([&] { return window.lifecycle->isPolling(); }));
      window.env->hangAt("checkpoint:sarvel: save workbook");
      window.edit(70);
      window.lifecycle->save();
      ASSERT_TRUE(window.posts->runUntil([&] { return window.saved(); }));
    }
    window.edit(72);
    std::optional<std::optional<std::string>> closed;
    window.lifecycle->prepareToClose([&](std::optional<std::string> failure) { closed = failure; });
    ASSERT_TRUE(window.posts->runUntil([&] { return closed.has_value(); })) << "closing waited on git";
    EXPECT_FALSE(closed->has_value());
    EXPECT_TRUE(window.env->hangingStepCancelled);
    window.lifecycle.reset();
    window.background.join();
    EXPECT_EQ(stored(window.env->saved.back()), number(72));
    const std::vector<std::string>& calls = window.env->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "install:Estudio"), calls.end());
  }
}

// The last save's checkpoint goes on after its window is gone, so that the history gets the
// workbook's last state; the application's end waits for it a while, then ends it.
TEST_F(LifecycleTest, TheLastSavesCheckpointOutlivesItsWindowUntilTheApplicationEnds) {
  for (const bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "a checkpoint that does not end" : "a checkpoint that ends");
    ThreadedWindow window(clock, scheduler);
    window.lifecycle->start();
    ASSERT_TRUE(window.posts->runUntil([&] { return window.lifecycle->isPolling(); }));
    if (hangs) window.env->hangAt("checkpoint:sarvel: save workbook");
    window.edit(73);
    std::optional<std::optional<std::string>> closed;
    window.lifecycle->prepareToClose([&](std::optional<std::string> failure) { closed = failure; });
    ASSERT_TRUE(window.posts->runUntil([&] { return closed.has_value(); }));
    window.lifecycle.reset();
    EXPECT_FALSE(window.env->hangingStepCancelled) << "the window's end cancelled its checkpoint";
    EXPECT_EQ(PendingGitWork::shared().finish(hangs ? 0ms : 5s), !hangs);
    window.background.join();
    EXPECT_EQ(window.env->hangingStepCancelled, hangs);
    EXPECT_EQ(stored(window.env->saved.back()), number(73));
    EXPECT_EQ(std::count(window.env->calls.begin(), window.env->calls.end(), "checkpoint:sarvel: save workbook"), 1);
  }
}

}  // namespace
}  // namespace sarvel::app
