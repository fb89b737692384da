#pragma once
// Everything the study window's lifecycle does to the world outside the UI thread: read and
// write the workbook, run git beside it, lock it against other Sarvel processes, read its
// fingerprint, and check and install the agent guidance. Blocking; called from background
// jobs (the fingerprint also from the UI thread). Tests replace it with a scripted one.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/study_window/file_fingerprint.h"
#include "core/domain/study.h"
#include "core/workspace/process_runner.h"

namespace sarvel::app {

class LifecycleEnvironment {
 public:
  virtual ~LifecycleEnvironment() = default;

  virtual domain::Study loadStudy(const std::filesystem::path& workbook) = 0;
  // Backup beside the workbook, then an atomic replace.
  virtual void saveStudy(const domain::Study& study, const std::filesystem::path& workbook) = 0;
  struct GitPreparation {
    std::optional<std::string> firstCheckpoint;  // the short hash, when preparation made one
    bool settingsReset = false;  // the history's config held settings that were not Sarvel's
    // The history did not read back whole (what a power loss leaves) and its checkpoint went on
    // from this commit, empty when none read back
    // (workspace::SarvelGitWorkspace::historyMendedFrom).
    std::optional<std::string> mendedFrom;
  };
  struct GitCheckpoint {
    std::string hash;  // the short hash of the commit that holds the workbook
    std::optional<std::string> mendedFrom;  // as GitPreparation::mendedFrom
  };
  // The git steps of both end early once `cancellation` is raised, which they then throw as
  // workspace::ProcessCancelledError; each ends with everything it started.
  virtual GitPreparation prepareGit(const std::filesystem::path& workbook, const std::string& message,
                                    const workspace::ProcessCancellation& cancellation) = 0;
  // Validates and commits.
  virtual GitCheckpoint checkpoint(const std::filesystem::path& workbook, const std::string& message,
                                   const workspace::ProcessCancellation& cancellation) = 0;
  // The inter-process lock of the workbook, held as long as the returned token lives; throws
  // storage::WorkbookBusyError when another operation keeps it too long.
  virtual std::shared_ptr<void> lockWorkbook(const std::filesystem::path& workbook) = 0;
  // Whether another operation holds that lock at this moment; looks without waiting.
  virtual bool workbookIsBusy(const std::filesystem::path& workbook) = 0;
  virtual std::optional<FileFingerprint> fingerprint(const std::filesystem::path& workbook) = 0;
  // The study as the workbook gives it back once saved (a text with blanks around it comes
  // back trimmed, for one). A merge takes its base in that form, so that only real changes on
  // disk count as changes. As it is where saving changes nothing.
  virtual domain::Study readBack(const domain::Study& study) { return study; }
  // Why a save of the workbook will fail whatever the study holds, in Spanish: a folder that
  // cannot be written (backup, new file, lock), a read-only file, or managed sheets holding
  // cells the save would drop. None when nothing stands in the way.
  virtual std::optional<std::string> saveBlocker(const std::filesystem::path& workbook) = 0;
  // What the managed sheets hold that a save does not keep (notes, links, charts, formulas,
  // ...), one line per sheet in Spanish; none when they hold nothing of the kind. Throws for a
  // workbook that cannot be read.
  virtual std::optional<std::string> saveDrops(const std::filesystem::path& /*workbook*/) { return std::nullopt; }

  // The agent guidance; without an installer the preparation ends after the git step.
  virtual bool hasGuidanceInstaller() const = 0;
  virtual bool guidanceIsCurrent(const std::filesystem::path& folder) = 0;
  virtual void installGuidance(const std::filesystem::path& folder, const std::filesystem::path& workbook,
                               const std::string& studyName) = 0;
  // Makes the shim and the environment file beside current guidance ours: a received folder
  // may carry its own. Called under the workbook lock the preparation holds.
  virtual void installAgentTools(const std::filesystem::path& /*folder*/, const std::filesystem::path& /*workbook*/,
                                 const std::string& /*studyName*/) {}
  // The version the installed guidance carries ("agents v5 …").
  virtual int guidanceVersion() const = 0;
};

// The real one: the workbook repository, the hidden git workspace, the workbook lock and stat.
std::shared_ptr<LifecycleEnvironment> makeWorkbookEnvironment();

}  // namespace sarvel::app
