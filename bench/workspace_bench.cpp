// Costs of the checkpoint repository and the patch service on a typical workbook, each beside
// the storage work it cannot avoid (its floor), and of the bounded patch reading beside the
// plain JSON parser.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/workbook_generator.h"
#include "core/kernel/files.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"
#include "core/workspace/bounded_json_reader.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"

namespace {

namespace fs = std::filesystem;
using namespace sarvel;

// Setup runs before the loop, so writing the generated workbook under the "record_id" key column
// is left out of the timing.
struct TypicalFolder {
  kernel::ScratchDirectory scratch{"sarvel-ws-bench"};
  fs::path workbook = scratch.path() / "estudio.xlsx";
  TypicalFolder() { storage::XLSXCreator::create(bench::generateStudy(bench::kTypical), workbook, "record_id"); }
};

// A checkpoint of an unchanged workbook: validation, fingerprint, two commits.
void BM_Checkpoint(benchmark::State& state) {
  TypicalFolder folder;
  const workspace::StorageWorkbookServices services;
  const workspace::SarvelGitWorkspace ws(folder.workbook, services);
  // The workbook never changes between iterations, so every call checkpoints the same content.
  for (auto _ : state) benchmark::DoNotOptimize(ws.checkpoint(folder.workbook, "sarvel: save workbook"));
}
BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMillisecond);

// Its floor: reading and validating the workbook once.
void BM_CheckpointFloor_Validate(benchmark::State& state) {
  TypicalFolder folder;
  // The same validation on its own, to set beside BM_Checkpoint.
  for (auto _ : state) benchmark::DoNotOptimize(storage::SarvelWorkbookValidator::validate(folder.workbook));
}
BENCHMARK(BM_CheckpointFloor_Validate)->Unit(benchmark::kMillisecond);

// Applying a one-value patch: load, two writes, two validations, preflight and checkpoint.
void BM_PatchApply(benchmark::State& state) {
  TypicalFolder folder;
  const workspace::StorageWorkbookServices services;
  const workspace::SarvelWorkbookPatchService service(services);
  const fs::path patch = folder.scratch.path() / "patch.json";
  std::string name;
  // Regenerating from the same seed gives the same dictionary the workbook was written from, so
  // the first basal-only text variable found here exists in that workbook.
  for (const auto& v : bench::generateStudy(bench::kTypical).dictionary()) {
    if (!v.isLongitudinal && v.fieldType == domain::FieldType::text) {
      name = v.variableName.str();
      break;
    }
  }
  // n gives each patch a new value ("v1", "v2", …), so no apply finds the workbook already holding
  // it.
  int n = 0;
  for (auto _ : state) {
    // Writing the patch file is kept out of the timing.
    state.PauseTiming();
    kernel::writeFileAtomically(
        patch, R"({"operations":[{"op":"setObservation","recordID":"S00001","variable":")" + name + R"(","value":{"kind":"text","value":"v)" + std::to_string(++n) + R"("}}]})");
    state.ResumeTiming();
    benchmark::DoNotOptimize(service.apply(folder.workbook, patch, "sarvel: bench"));
  }
}
BENCHMARK(BM_PatchApply)->Unit(benchmark::kMillisecond);

// Its floor: one load and the two saves in place the apply cannot avoid.
void BM_PatchApplyFloor_LoadAndTwoSaves(benchmark::State& state) {
  TypicalFolder folder;
  for (auto _ : state) {
    const domain::Study study = storage::XLSXRepository::loadStudySync(folder.workbook);
    const fs::path first = storage::XLSXWriter::writeInPlace(study, folder.workbook);
    const fs::path second = storage::XLSXWriter::writeInPlace(study, folder.workbook);
    // The two paths returned by the in-place writes are removed outside the timing, so files do
    // not pile up across iterations.
    state.PauseTiming();
    fs::remove(first);
    fs::remove(second);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PatchApplyFloor_LoadAndTwoSaves)->Unit(benchmark::kMillisecond);

// 20000 setObservation operations on "peso" at 6M: operation i names record "S" + i and the number
// i.5, so i = 2 gives S2 and 2.5.
std::string largePatch() {
  std::string text = R"({"operations":[)";
  for (int i = 0; i < 20000; ++i) {
    // A comma goes before every operation except the first.
    if (i) text += ",";
    text += R"({"op":"setObservation","recordID":"S)" + std::to_string(i) +
            R"(","variable":"peso","timepoint":"6M","value":{"kind":"numeric","number":)" + std::to_string(i) + ".5}}";
  }
  return text + "]}";
}

void BM_BoundedPatchParse(benchmark::State& state) {
  const std::string text = largePatch();
  for (auto _ : state) benchmark::DoNotOptimize(workspace::BoundedJSONReader::parse(text));
  // Bytes per iteration times the iteration count, so the throughput compares directly with the
  // plain parse below.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BoundedPatchParse)->Unit(benchmark::kMillisecond);

void BM_BoundedPatchParseFloor_PlainParse(benchmark::State& state) {
  const std::string text = largePatch();
  // The floor: an unbounded parse of the same text.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BoundedPatchParseFloor_PlainParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
