// The subject data-entry screens on a large study: one keystroke in the subject list's search
// (filter, sort, table reset), opening a subject's form (rows built and laid out), and one
// keystroke in a form's number field (store, undo entry, branching and calculated fields of
// the whole form brought up to date). Widgets run on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <QTest>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/data_entry/form_field_view.h"
#include "app/data_entry/subject_list_view.h"
#include "app/data_entry/subject_row_index.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/study_session.h"
#include "bench/workbook_generator.h"
#include "core/kernel/scheduler.h"

namespace {
using namespace sarvel;

// One generated study per shape, kept for the whole run (generating 100,000 subjects takes
// seconds). Few cells are filled: the screens' costs follow the number of rows and
// variables, not the values.
const domain::Study& studyFor(int subjects, int variables) {
  static std::map<std::pair<int, int>, std::unique_ptr<domain::Study>> cache;
  auto& slot = cache[{subjects, variables}];
  if (!slot) {
    const bench::WorkbookShape shape{"data entry", subjects, variables, variables / 3, 0.02, 20261214};
    slot = std::make_unique<domain::Study>(bench::generateStudy(shape));
  }
  return *slot;
}

struct Window {
  explicit Window(const domain::Study& study)
      : document(study, clock), autosave(scheduler, clock), session(document, autosave, std::nullopt) {}
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  application::StudyDocument document;
  application::AutosaveCoordinator autosave;
  app::StudySession session;
};

// Alternates the search between "1" and "12" (a keystroke and its erasure): every subject
// id is scanned, the matches are put in order and the table is reset.
void BM_SubjectListSearchKeystroke(benchmark::State& state) {
  Window window(studyFor(static_cast<int>(state.range(0)), 20));
  app::SubjectListView list(window.session);
  list.resize(1000, 700);
  list.show();
  QApplication::processEvents();
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    window.session.setSearchText(longer ? QStringLiteral("12") : QStringLiteral("1"));
    QApplication::processEvents();
  }
  state.counters["rows"] = static_cast<double>(list.table()->model()->rowCount());
}
BENCHMARK(BM_SubjectListSearchKeystroke)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keying the record ids of a study the first time the list shows it (and after a reload that
// changes them): folded ids and ICU sort keys, then the first ordering.
void BM_SubjectListKeying(benchmark::State& state) {
  const domain::Study& study = studyFor(static_cast<int>(state.range(0)), 20);
  for (auto _ : state) {
    app::SubjectRowIndex index("es_ES");
    benchmark::DoNotOptimize(index.rows(study.subjects(), QString(), true));
  }
}
BENCHMARK(BM_SubjectListKeying)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening the baseline form of one subject until it is on screen: the first screenful of
// rows built, refreshed and laid out (the form then builds the rest a batch per event-loop
// turn). With `complete`, until every row is built and laid out.
void openForm(benchmark::State& state, bool complete) {
  Window window(studyFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  const domain::RecordID id = window.document.study().subjects()[window.document.study().subjects().size() / 2].id();
  // The form opens inside a window that is already on screen, as in the study window.
  QWidget host;
  auto* hostLayout = new QVBoxLayout(&host);
  host.resize(1000, 800);
  host.show();
  QApplication::processEvents();
  for (auto _ : state) {
    auto form = std::make_unique<app::TimepointFormView>(window.session, id, domain::Timepoint::basal);
    hostLayout->addWidget(form.get());
    QApplication::sendPostedEvents();  // layout and the first paint, not the later batches' timers
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 0);
    while (complete && !form->isComplete()) QApplication::processEvents();
    benchmark::DoNotOptimize(form.get());
    state.PauseTiming();
    form.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
void BM_OpenSubjectForm(benchmark::State& state) { openForm(state, false); }
void BM_OpenSubjectFormComplete(benchmark::State& state) { openForm(state, true); }
BENCHMARK(BM_OpenSubjectForm)
    ->Args({100000, 50})
    ->Args({100000, 150})
    ->Args({100000, 300})
    ->Args({1000, 300})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSubjectFormComplete)->Args({100000, 50})->Args({100000, 300})->Unit(benchmark::kMillisecond);

// One keystroke in a number field of an open form: alternately a digit and its erasure.
void BM_FormNumberKeystroke(benchmark::State& state) {
  Window window(studyFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  const domain::RecordID id = window.document.study().subjects()[window.document.study().subjects().size() / 2].id();
  app::TimepointFormView form(window.session, id, domain::Timepoint::basal);
  form.resize(1000, 800);
  form.show();
  while (!form.isComplete()) QApplication::processEvents();
  QLineEdit* field = nullptr;
  for (const auto& v : window.document.study().dictionary()) {
    if (v.fieldType == domain::FieldType::numeric && v.isBasalOnly) {
      if (auto* row = form.row(v.variableName)) field = qobject_cast<QLineEdit*>(row->editor());
      if (field) break;
    }
  }
  if (!field) {
    state.SkipWithError("no numeric field");
    return;
  }
  field->setFocus();
  field->clear();
  bool digit = false;
  for (auto _ : state) {
    digit = !digit;
    QTest::keyClick(field, digit ? Qt::Key_7 : Qt::Key_Backspace);
  }
  state.counters["undo"] = static_cast<double>(window.document.undoStack().size());
}
BENCHMARK(BM_FormNumberKeystroke)
    ->Args({100000, 50})
    ->Args({100000, 300})
    ->Args({1000, 300})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
