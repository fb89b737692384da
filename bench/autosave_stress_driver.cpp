// Stress driver for scripts/stress/autosave_sigkill.sh (not a benchmark, not run in CI): opens
// a workbook with the study window's lifecycle on real timers and the real workbook
// environment, and keeps editing and saving it (an edit every 20 ms, a manual save every
// 100 ms, the 4-second autosave besides) until it is killed. `--create WORKBOOK` writes the
// workbook it starts from: 200 subjects and one baseline number.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/platform/qt_seams.h"
#include "app/study_window/study_lifecycle.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"

int main(int argc, char** argv) {
  using namespace sarvel;
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == "--create") {
    domain::VariableDef weight;
    weight.variableName = "peso";
    weight.fieldLabel = "Peso";
    weight.fieldType = domain::FieldType::numeric;
    weight.isBasalOnly = true;
    std::vector<domain::Subject> subjects;
    for (int i = 1; i <= 200; ++i) subjects.emplace_back(domain::RecordID(kernel::Text("S-" + std::to_string(i))),
                                                          domain::ObservationMap{}, std::vector<domain::Visit>{});
    storage::XLSXCreator::create(domain::Study(kernel::Uuid::random(), "estres", {weight}, {},
                                               domain::Timepoint::standard(), subjects),
                                 argv[2], "record_id");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--create] WORKBOOK\n", argv[0]);
    return 2;
  }
  const std::filesystem::path file = argv[1];
  QObject context;
  app::QtScheduler scheduler(&context);
  application::StudyDocument document(storage::XLSXRepository::loadStudySync(file));
  application::AutosaveCoordinator autosave(scheduler, kernel::SystemClock::shared());
  app::StudyLifecycle lifecycle(document, file, autosave,
                                {scheduler, std::make_shared<app::QtExecutor>(&context),
                                 app::ThreadPoolExecutor::shared(), app::SerialWorkQueue::forWorkbookFolder(file),
                                 app::makeWorkbookEnvironment()});
  lifecycle.start();
  const auto subjects = document.study().subjects().size();
  const auto& variable = document.study().dictionary().front().variableName;
  long edits = 0;
  QTimer editTimer;
  QObject::connect(&editTimer, &QTimer::timeout, [&] {
    ++edits;
    const auto& id = document.study().subjects()[static_cast<std::size_t>(edits) % subjects].id();
    document.setObservation(domain::ObservationValue::numeric(static_cast<double>(edits)), variable, id, std::nullopt);
  });
  editTimer.start(20);
  QTimer saveTimer;
  QObject::connect(&saveTimer, &QTimer::timeout, [&] { lifecycle.save(); });
  saveTimer.start(100);
  // The external-change alert cannot be answered here: keep the in-memory study.
  lifecycle.onExternalChangeAlert = [&] { lifecycle.acknowledgeExternalChange(); };
  return QCoreApplication::exec();
}
