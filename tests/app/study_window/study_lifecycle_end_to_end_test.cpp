// The lifecycle over a real workbook, the real save in place and the real hidden git
// repository; only time is virtual (the autosave delay and the poll run on a manual clock)
// and background work runs when the test drains it.
#include <gtest/gtest.h>

#include <QProcess>
#include <unistd.h>

#include "app/study_window/study_lifecycle.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"
#include "core/application/update_observation_use_case.h"
#include "tests/application/study_fixtures.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::app {
namespace {

namespace fs = std::filesystem;
using application::testing::number;
using application::testing::subject;
using application::testing::variable;
using namespace std::chrono_literals;

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60'000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// A study window's lifecycle over a real workbook and the real environment; time is virtual
// and background work runs when drain() is called.
struct RealWindow {
  explicit RealWindow(const fs::path& workbook)
      : document(storage::XLSXRepository::loadStudySync(workbook)),
        lifecycle(document, workbook, autosave,
                  {scheduler, ui, background, std::make_shared<SerialWorkQueue>(background), makeWorkbookEnvironment()}) {}
  void drain() {
    while (background.runOne() || ui->runOne()) {
    }
  }
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  std::shared_ptr<kernel::ManualExecutor> ui = std::make_shared<kernel::ManualExecutor>();
  kernel::ManualExecutor background;
  application::StudyDocument document;
  application::AutosaveCoordinator autosave{scheduler, clock};
  StudyLifecycle lifecycle;
};

domain::ObservationValue weightOf(const domain::Study& study, const char* record) {
  for (const auto& s : study.subjects()) {
    if (!(s.id() == domain::RecordID(record))) continue;
    auto it = s.basalObservations().find(kernel::Text("peso"));
    return it == s.basalObservations().end() ? domain::ObservationValue() : it->second;
  }
  return domain::ObservationValue();
}

TEST(StudyLifecycleEndToEnd, AutosaveWritesBacksUpAndCheckpointsAndNoticesAnotherProcess) {
  kernel::ScratchDirectory temp("sarvel-window-e2e");
  const fs::path workbook = temp.path() / "estudio.xlsx";
  storage::XLSXCreator::create(
      application::testing::study({variable("peso")}, {}, {subject("P-001"), subject("P-002")}), workbook,
      "record_id");
  // Another copy of the study with a value already in it, for the outside rewrite.
  const fs::path theirs = temp.path() / "otro" / "estudio.xlsx";
  fs::create_directories(theirs.parent_path());
  storage::XLSXCreator::create(
      application::testing::study({variable("peso")}, {},
                                  {subject("P-001", {{kernel::Text("peso"), number(55)}}), subject("P-002")}),
      theirs, "record_id");

  RealWindow window(workbook);
  kernel::ManualScheduler& scheduler = window.scheduler;
  application::StudyDocument& document = window.document;
  application::AutosaveCoordinator& autosave = window.autosave;
  StudyLifecycle& lifecycle = window.lifecycle;
  auto drain = [&] { window.drain(); };
  lifecycle.start();
  drain();
  // A fresh folder: the first checkpoint, then the agent guidance and its checkpoint.
  EXPECT_EQ(lifecycle.gitTrackingStatus().rfind("agents v5 ", 0), 0u) << lifecycle.gitTrackingStatus();
  EXPECT_TRUE(fs::exists(temp.path() / "AGENTS.md"));

  document.setObservation(number(72.5), "peso", domain::RecordID("P-002"), std::nullopt);
  scheduler.advance(3900ms);
  drain();
  EXPECT_TRUE(document.isDirty());
  scheduler.advance(100ms);
  drain();
  EXPECT_FALSE(document.isDirty());
  EXPECT_EQ(autosave.status().kind(), application::AutosaveCoordinator::Status::Kind::saved);

  EXPECT_EQ(weightOf(storage::XLSXRepository::loadStudySync(workbook), "P-002"), number(72.5));
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".bak.") != std::string::npos && name.ends_with(".xlsx")) ++backups;
  }
  EXPECT_EQ(backups, 1);
  const QString gitDir = QString::fromStdString((temp.path() / ".sarvel" / "git").string());
  const QString log = run("git", {"--git-dir=" + gitDir, "log", "--format=%s"});
  EXPECT_TRUE(log.contains("sarvel: save workbook")) << log.toStdString();
  EXPECT_TRUE(log.contains("sarvel: initial workbook checkpoint")) << log.toStdString();
  EXPECT_TRUE(log.contains("sarvel: update agent guidance")) << log.toStdString();
  EXPECT_EQ(lifecycle.gitTrackingStatus().rfind("checkpoint ", 0), 0u);
  EXPECT_FALSE(lifecycle.gitTrackingError().has_value());

  // The next tick sees the window's own write as known.
  scheduler.advance(2s);
  drain();
  EXPECT_FALSE(lifecycle.showsExternalChangeAlert());

  // Another process rewrites the workbook while the document is clean: silently reloaded.
  run("cp", {QString::fromStdString(theirs.string()), QString::fromStdString(workbook.string())});
  scheduler.advance(2s);
  drain();
  EXPECT_EQ(weightOf(document.study(), "P-001"), number(55));
  EXPECT_EQ(weightOf(document.study(), "P-002"), domain::ObservationValue());
  EXPECT_FALSE(document.canUndo());
  EXPECT_FALSE(lifecycle.showsExternalChangeAlert());

  // And while it is dirty: the alert, and no save over it.
  document.setObservation(number(80), "peso", domain::RecordID("P-001"), std::nullopt);
  run("touch", {"-d", "2001-01-01", QString::fromStdString(workbook.string())});
  scheduler.advance(2s);
  drain();
  EXPECT_TRUE(lifecycle.showsExternalChangeAlert());
  scheduler.advance(10s);
  drain();
  EXPECT_EQ(weightOf(storage::XLSXRepository::loadStudySync(workbook), "P-001"), number(55));
}

// A text with a blank after it is saved and comes back from the file trimmed. The user then
// changes it again while another program patches another subject: keeping both edits claims no
// conflict for that cell, which the other program did not touch.
TEST(StudyLifecycleEndToEnd, KeepEditingComparesWithTheSavedStudyAsTheFileGivesItBack) {
  kernel::ScratchDirectory temp("sarvel-window-merge");
  const fs::path workbook = temp.path() / "estudio.xlsx";
  auto notas = variable("notas", domain::FieldType::text);
  notas.isLongitudinal = true;
  storage::XLSXCreator::create(application::testing::study({notas}, {}, {subject("P-001"), subject("P-002")}),
                               workbook, "record_id");
  RealWindow window(workbook);
  kernel::ManualScheduler& scheduler = window.scheduler;
  application::StudyDocument& document = window.document;
  StudyLifecycle& lifecycle = window.lifecycle;
  auto drain = [&] { window.drain(); };
  std::vector<std::string> conflicts;
  lifecycle.onMergeConflicts = [&](const std::vector<domain::MergeConflict>& found, const std::optional<std::string>&) {
    for (const auto& c : found) conflicts.push_back(c.description());
  };
  const auto basal = domain::Timepoint::basal;
  auto notasOf = [&](const domain::Study& study, const char* record) {
    for (const auto& s : study.subjects()) {
      if (!(s.id() == domain::RecordID(record))) continue;
      const domain::ObservationValue* value = s.observation(kernel::Text("notas"), basal);
      return value ? *value : domain::ObservationValue();
    }
    return domain::ObservationValue();
  };
  lifecycle.start();
  drain();

  document.setObservation(domain::ObservationValue::text("hola "), "notas", domain::RecordID("P-001"), basal);
  scheduler.advance(4s);
  drain();
  ASSERT_FALSE(document.isDirty());
  ASSERT_EQ(notasOf(storage::XLSXRepository::loadStudySync(workbook), "P-001"), domain::ObservationValue::text("hola"));

  document.setObservation(domain::ObservationValue::text("hola mundo"), "notas", domain::RecordID("P-001"), basal);
  // Another program sets another subject's value.
  const domain::Study onDisk = storage::XLSXRepository::loadStudySync(workbook);
  storage::XLSXWriter::writeInPlace(
      application::UpdateObservationUseCase().execute(onDisk, domain::RecordID("P-002"), "notas", basal,
                                                      domain::ObservationValue::text("otra")),
      workbook);
  scheduler.advance(2s);
  drain();
  ASSERT_TRUE(lifecycle.showsExternalChangeAlert());
  lifecycle.acknowledgeExternalChange();
  drain();

  EXPECT_TRUE(conflicts.empty()) << conflicts.front();
  EXPECT_FALSE(document.isDirty());
  const domain::Study saved = storage::XLSXRepository::loadStudySync(workbook);
  EXPECT_EQ(notasOf(saved, "P-001"), domain::ObservationValue::text("hola mundo"));
  EXPECT_EQ(notasOf(saved, "P-002"), domain::ObservationValue::text("otra"));
}

TEST(StudyLifecycleEndToEnd, TellsWhyAWorkbookCannotBeSaved) {
  kernel::ScratchDirectory temp("sarvel-window-blocked");
  const auto environment = makeWorkbookEnvironment();
  const fs::path workbook = temp.path() / "estudio.xlsx";
  storage::XLSXCreator::create(application::testing::study({variable("peso")}, {}, {subject("P-001")}), workbook,
                               "record_id");
  EXPECT_EQ(environment->saveBlocker(workbook), std::nullopt);

  fs::permissions(workbook, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(environment->saveBlocker(workbook), "El workbook estudio.xlsx es de solo lectura.");

  const fs::path unread = temp.path() / "no_header.xlsx";
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "unread" / "no_header.xlsx", unread);
  EXPECT_EQ(environment->saveBlocker(unread), "PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3.");

  // A dictionary column Sarvel does not keep is named by its header, not by its cells.
  const fs::path column = temp.path() / "dictionary_and_catalogs.xlsx";
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "unread" / "dictionary_and_catalogs.xlsx", column);
  EXPECT_EQ(environment->saveBlocker(column),
            "DICCIONARIO tiene datos que Sarvel no lee: la columna comentario y la celda F2. CATALOGOS tiene datos que "
            "Sarvel no lee: B2.");
}

TEST(StudyLifecycleEndToEnd, TellsWhatASaveWouldDropSheetBySheet) {
  kernel::ScratchDirectory temp("sarvel-window-drops");
  const auto environment = makeWorkbookEnvironment();
  const fs::path plain = temp.path() / "estudio.xlsx";
  storage::XLSXCreator::create(application::testing::study({variable("peso")}, {}, {subject("P-001")}), plain,
                               "record_id");
  EXPECT_EQ(environment->saveDrops(plain), std::nullopt);
  const fs::path macro = temp.path() / "features_macro.xlsm";
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "save" / "features_macro.xlsm", macro);
  EXPECT_EQ(environment->saveDrops(macro),
            "DICCIONARIO tiene elementos que Sarvel no conserva al guardar: el nombre de código de la hoja, con el que "
            "la nombran las macros.\n"
            "CATALOGOS tiene elementos que Sarvel no conserva al guardar: el nombre de código de la hoja, con el que la "
            "nombran las macros.\n"
            "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: 3 fórmulas (quedan sus valores), 1 nota, "
            "1 hipervínculo, 1 gráfico, 1 tabla, 1 regla de validación de datos, 1 formato condicional, los paneles "
            "inmovilizados y el nombre de código de la hoja, con el que la nombran las macros.");
  // A table the save drops that another sheet and a defined name still name: what will break.
  const fs::path named = temp.path() / "tabla_nombrada.xlsx";
  storage::testing::writeFeaturesNamingTheirTable(named);
  EXPECT_EQ(environment->saveDrops(named),
            "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: 3 fórmulas (quedan sus valores), 1 nota, "
            "1 hipervínculo, 1 gráfico, 1 tabla, 1 regla de validación de datos, 1 formato condicional y los paneles "
            "inmovilizados.\n"
            "La tabla Pacientes de PACIENTES_WIDE se nombra también en 1 fórmula de RESUMEN y el nombre definido "
            "PesoTotal: tras guardar no nombrarán nada (las fórmulas mostrarán un error, Err:508 en LibreOffice).");
}

TEST(StudyLifecycleEndToEnd, AWorkbookOpenedThroughALinkIsJudgedByTheFolderItsSavesWriteIn) {
  // A save follows the link: the backup, the new file and the lock go beside the file it
  // points to, so that folder is the one that must be writable, not the link's.
  kernel::ScratchDirectory temp("sarvel-window-linked");
  const fs::path data = temp.path() / "datos";
  const fs::path links = temp.path() / "enlaces";
  fs::create_directories(data);
  fs::create_directories(links);
  storage::XLSXCreator::create(application::testing::study({variable("peso")}, {}, {subject("P-001")}),
                               data / "estudio.xlsx", "record_id");
  const fs::path link = links / "estudio.xlsx";
  fs::create_symlink(fs::path("..") / "datos" / "estudio.xlsx", link);
  // Both folders are writable again before the scratch folder is removed, whatever fails.
  struct Writable {
    std::vector<fs::path> folders;
    ~Writable() {
      std::error_code ignored;
      for (const fs::path& folder : folders) fs::permissions(folder, fs::perms::owner_all, ignored);
    }
  } writable{{data, links}};
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
  fs::permissions(links, readOnly);
  if (::access(links.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write in a folder without write permission";
  const auto environment = makeWorkbookEnvironment();
  // The link sits in a folder nobody may write in; the workbook's own folder is writable.
  EXPECT_EQ(environment->saveBlocker(link), std::nullopt);

  // And the other way round: the workbook is writable, its folder is not.
  fs::permissions(links, fs::perms::owner_all);
  fs::permissions(data, readOnly);
  const std::optional<std::string> blocker = environment->saveBlocker(link);
  ASSERT_TRUE(blocker.has_value());
  EXPECT_NE(blocker->find(fs::canonical(data).string() + ","), std::string::npos) << *blocker;
}

}  // namespace
}  // namespace sarvel::app
