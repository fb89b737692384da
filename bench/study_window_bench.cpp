// The study window's costs on the UI thread, on the large generated workbook (5,000 subjects ×
// 300 variables): opening the window until the study shows, next to the core's load of the
// same file; one keystroke in the editor (edit with its undo entry, autosave reschedule,
// status and chrome update); one tick of the external-change poll.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <cstdlib>

#include "app/study_window/editor_panel.h"
#include "app/study_window/study_view.h"
#include "bench/workbook_generator.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"

namespace {

using namespace sarvel;

// The workbook side without git: only the fingerprint is real, so that the UI thread's share
// is what is measured.
class QuietEnvironment final : public app::LifecycleEnvironment {
 public:
  domain::Study loadStudy(const std::filesystem::path& f) override { return storage::XLSXRepository::loadStudySync(f); }
  void saveStudy(const domain::Study&, const std::filesystem::path&) override {}
  GitPreparation prepareGit(const std::filesystem::path&, const std::string&,
                            const workspace::ProcessCancellation&) override {
    return {};
  }
  GitCheckpoint checkpoint(const std::filesystem::path&, const std::string&,
                           const workspace::ProcessCancellation&) override {
    return {"0000000", std::nullopt};
  }
  std::shared_ptr<void> lockWorkbook(const std::filesystem::path&) override { return nullptr; }
  bool workbookIsBusy(const std::filesystem::path&) override { return false; }
  std::optional<app::FileFingerprint> fingerprint(const std::filesystem::path& f) override {
    return app::FileFingerprint::read(f);
  }
  std::optional<std::string> saveBlocker(const std::filesystem::path&) override { return std::nullopt; }
  bool hasGuidanceInstaller() const override { return false; }
  bool guidanceIsCurrent(const std::filesystem::path&) override { return true; }
  void installGuidance(const std::filesystem::path&, const std::filesystem::path&, const std::string&) override {}
  int guidanceVersion() const override { return 5; }
};

class MemoryRatios final : public app::PanelRatioStore {
 public:
  std::optional<double> read(Side) const override { return std::nullopt; }
  void write(Side, double) override {}
};

struct LargeWorkbook {
  kernel::ScratchDirectory folder{"sarvel-window-bench"};
  std::filesystem::path file = folder.path() / "large.xlsx";
  LargeWorkbook() { storage::XLSXCreator::create(bench::generateStudy(bench::kLarge), file, "record_id"); }
  static LargeWorkbook& shared() {
    static LargeWorkbook workbook;
    return workbook;
  }
};

void BM_CoreLoad(benchmark::State& state) {
  const auto& file = LargeWorkbook::shared().file;
  for (auto _ : state) benchmark::DoNotOptimize(storage::XLSXRepository::loadStudySync(file));
}
BENCHMARK(BM_CoreLoad)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_OpenWindow(benchmark::State& state) {
  const auto& file = LargeWorkbook::shared().file;
  MemoryRatios ratios;
  auto environment = std::make_shared<QuietEnvironment>();
  for (auto _ : state) {
    auto document = std::make_shared<application::StudyDocument>(storage::XLSXRepository::loadStudySync(file));
    app::StudyView view(document, file, nullptr, {environment, nullptr, &ratios});
    view.resize(1280, 800);
    view.show();
    QApplication::processEvents();  // laid out and painted: the study shows
    state.PauseTiming();
    view.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->MinTime(3);

// The window's own share of opening: the study already loaded.
void BM_BuildWindowOnly(benchmark::State& state) {
  const auto& file = LargeWorkbook::shared().file;
  MemoryRatios ratios;
  auto environment = std::make_shared<QuietEnvironment>();
  auto document = std::make_shared<application::StudyDocument>(storage::XLSXRepository::loadStudySync(file));
  for (auto _ : state) {
    app::StudyView view(document, file, nullptr, {environment, nullptr, &ratios});
    view.resize(1280, 800);
    view.show();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_BuildWindowOnly)->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
  const auto& file = LargeWorkbook::shared().file;
  MemoryRatios ratios;
  auto document = std::make_shared<application::StudyDocument>(storage::XLSXRepository::loadStudySync(file));
  app::StudyView view(document, file, nullptr, {std::make_shared<QuietEnvironment>(), nullptr, &ratios});
  view.resize(1280, 800);
  view.show();
  QApplication::processEvents();
  const domain::RecordID record = document->study().subjects()[2500].id();
  double value = 0;
  for (auto _ : state) {
    // One keystroke in a number field: the value changes, an undo entry is recorded, the
    // autosave is rescheduled, the status bar, chrome and sidebar follow.
    document->setObservation(domain::ObservationValue::numeric(value += 1), "var_150", record, std::nullopt);
    QApplication::processEvents();  // the work queued for the next turn, painting included
  }
  state.counters["undo_entries"] = static_cast<double>(document->undoStack().size());
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

void BM_PollTick(benchmark::State& state) {
  const auto& file = LargeWorkbook::shared().file;
  MemoryRatios ratios;
  auto document = std::make_shared<application::StudyDocument>(storage::XLSXRepository::loadStudySync(file));
  app::StudyView view(document, file, nullptr, {std::make_shared<QuietEnvironment>(), nullptr, &ratios});
  for (auto _ : state) view.lifecycle().pollOnce();
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
