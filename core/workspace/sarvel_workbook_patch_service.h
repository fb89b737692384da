#pragma once
// Checks a semantic patch against a workbook without touching it, and applies it with a
// checkpoint before and after and a save in place that keeps a backup and validates the new
// package before it replaces the workbook. Studies change only through the domain's mutations and the application's use
// cases, so a patch obeys every rule the editors obey.
#include <filesystem>
#include <string>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/clock.h"
#include "core/workspace/git_runner.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_workbook_patch.h"
#include "core/workspace/sarvel_workbook_patch_report.h"
#include "core/workspace/workbook_services.h"

namespace sarvel::workspace {

class SarvelWorkbookPatchService {
 public:
  static constexpr const char* kPreflightMessage = "sarvel: preflight before schema patch";

  // `services` and `clock` must outlive the service.
  explicit SarvelWorkbookPatchService(const WorkbookServices& services, GitRunner git = GitRunner(),
                                      const kernel::Clock& clock = kernel::SystemClock::shared());

  SarvelWorkbookPatch loadPatch(const std::filesystem::path& patchURL) const;

  // Never throws: a failure to read or apply the patch becomes the report's only error.
  // Runs every check that apply runs before it writes (the study read back, the save's
  // refusals, the preflight's first checkpoint of a workbook without history, and the
  // validation of the package read back), so that a valid patch is one apply accepts; writes
  // only into a private scratch folder, removed before it returns.
  SarvelWorkbookPatchReport validate(const std::filesystem::path& workbookURL,
                                     const std::filesystem::path& patchURL) const;

  // Runs the operations in order on a copy of the study; the first failure propagates.
  domain::Study apply(const SarvelWorkbookPatch& patch, const domain::Study& study) const;

  // Writes the patched study into the workbook. Throws any failure up to the moment the new
  // package replaces the workbook; a failure after it (the save's last step, the checkpoint)
  // is returned in the result's `error`, so an apply that wrote the workbook always says so.
  // Every refusal comes before the preflight: a refused patch leaves no backup and no commit.
  // A patch whose result reads back as the study read (judged by what a save would read
  // back, so a value given as it is already stored changes nothing) writes nothing at all
  // (no preflight, no backup, no checkpoint): the result says `unchanged`.
  // The caller must hold the workbook's lock (storage::WorkbookLock) around the whole call:
  // it spans the first read of the workbook to the last checkpoint commit, and lets the
  // service remove what killed runs left (scratch copies, half-written files, git locks).
  SarvelWorkbookPatchApplyResult apply(const std::filesystem::path& workbookURL,
                                       const std::filesystem::path& patchURL, const std::string& message) const;

  // A change set applied to an existing definition.
  static domain::VariableDef variableDef(const PatchVariableChanges& changes, const domain::VariableDef& existing);
  static domain::VariableDef variableDef(const PatchVariable& record);
  // `variable` is the name the value is for, as a refusal names it.
  static domain::ObservationValue observationValue(const PatchObservationValue& value, const kernel::Text& variable);

 private:
  // A patch read and run on the workbook's study, and the validation of the result.
  struct Planned {
    SarvelWorkbookPatch patch;
    WorkbookServices::LoadedStudy loaded;
    // Once checkWrite has run, as the workbook will hold it (what a save of it reads back).
    domain::Study patched;
    WorkbookCheck check;
    // The patched study reads back as the study the workbook holds: nothing is written.
    bool unchanged;
    // The validation of the study the workbook holds, once checkWrite has run.
    WorkbookCheck current;
  };
  Planned plan(const std::filesystem::path& workbookURL, const std::filesystem::path& patchURL) const;
  // For a patch that validates, what apply refuses it for before writing anything, in apply's
  // order: the patched study read back (a name or value that would come back as something
  // else), validated as read; then, unless it reads back as the study the workbook holds (the
  // plan is then unchanged), the save's own refusals of that study read back, which becomes the
  // plan's study to write. Throws the first refusal.
  void checkWrite(Planned& planned, const std::filesystem::path& workbookURL) const;
  // The errors of the workbook as it stands when no checkpoint holds it yet: the preflight
  // then checkpoints it first, which it refuses. Empty when the preflight has nothing to refuse.
  std::vector<std::string> firstCheckpointErrors(const Planned& planned, const std::filesystem::path& workbookURL,
                                                 const SarvelGitWorkspace& workspace) const;
  static SarvelWorkbookPatchReport report(const std::filesystem::path& workbook, const std::filesystem::path& patchURL,
                                          const Planned& planned);

  domain::Study applyOne(const SarvelWorkbookPatchOperation& operation, const domain::Study& study) const;

  const WorkbookServices* services_;
  GitRunner git_;
  const kernel::Clock* clock_;
};

}  // namespace sarvel::workspace
