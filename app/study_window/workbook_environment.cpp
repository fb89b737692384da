// The lifecycle's real environment over the core's storage, workspace and terminal guidance.
#include "app/study_window/lifecycle_environment.h"

#include <unistd.h>

#include <sys/stat.h>

#include <stdexcept>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/storage/sheet_extras.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/xlsx_repository.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"
#include "core/terminal/sarvel_terminal_workspace.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/storage_workbook_services.h"

namespace sarvel::app {

namespace {

// A save writes a backup, a new file and the lock's folder beside the workbook: beside the file
// a link points to, when the workbook was opened through one.
std::optional<std::string> unwritableFolder(const std::filesystem::path& workbook) {
  // resolveReplaceTarget gives the file a link leads to, so the check looks at the folder the save
  // really writes into. A bare file name has no parent, so "." is checked instead.
  const std::filesystem::path target = kernel::resolveReplaceTarget(workbook);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // Creating and renaming files in a folder needs both write and search rights on it.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return "No se puede escribir en la carpeta " + folder.string() +
         ", donde Sarvel guarda el workbook, su copia de seguridad y su historial.";
}

// Implements the lifecycle environment over one XLSX repository, one storage services object and
// one guidance installer, all living as long as the environment does. Each Git operation builds a
// fresh SarvelGitWorkspace bound to the caller's cancellation.
class WorkbookEnvironment final : public LifecycleEnvironment {
 public:
  domain::Study loadStudy(const std::filesystem::path& workbook) override { return repository_.loadStudy(workbook); }
  void saveStudy(const domain::Study& study, const std::filesystem::path& workbook) override {
    repository_.saveStudy(study, workbook);
  }
  GitPreparation prepareGit(const std::filesystem::path& workbook, const std::string& message,
                            const workspace::ProcessCancellation& cancellation) override {
    const workspace::SarvelGitWorkspace git(workbook, services_, gitRunner(cancellation));
    GitPreparation prepared;
    prepared.firstCheckpoint = git.prepare(workbook, message);
    // Read from the same git object right after prepare, so they describe this preparation.
    prepared.settingsReset = git.settingsWereReset();
    prepared.mendedFrom = git.historyMendedFrom();
    return prepared;
  }
  GitCheckpoint checkpoint(const std::filesystem::path& workbook, const std::string& message,
                           const workspace::ProcessCancellation& cancellation) override {
    const workspace::SarvelGitWorkspace git(workbook, services_, gitRunner(cancellation));
    GitCheckpoint made;
    made.hash = git.checkpoint(workbook, message);
    made.mendedFrom = git.historyMendedFrom();
    return made;
  }
  std::shared_ptr<void> lockWorkbook(const std::filesystem::path& workbook) override {
    try {
      // The caller keeps the lock alive through the type-erased pointer for as long as it holds
      // it.
      return std::make_shared<storage::WorkbookLock>(storage::WorkbookLock::acquire(workbook));
    } catch (const std::exception&) {
      // The lock lives in the folder: say why in the user's words when that is the cause.
      if (auto reason = unwritableFolder(workbook)) throw std::runtime_error(*reason);
      // Any other failure is rethrown unchanged.
      throw;
    }
  }
  bool workbookIsBusy(const std::filesystem::path& workbook) override {
    try {
      // A zero wait makes this a probe: the returned lock is a temporary and is dropped at the end
      // of this statement.
      storage::WorkbookLock::acquire(workbook, std::chrono::milliseconds(0));
      return false;
    } catch (const storage::WorkbookBusyError&) {
      // WorkbookBusyError means someone else holds the lock.
      return true;
    } catch (const std::exception&) {
      return false;  // not a wait: the save says what stands in its way
    }
  }
  std::optional<std::string> saveBlocker(const std::filesystem::path& workbook) override {
    if (auto reason = unwritableFolder(workbook)) return reason;
    // As the save decides: no write permission bits, or no right to write, is read-only.
    struct stat info {};
    // Read-only when the file has no write bit for user, group or others, or when this process may
    // not write it. A file that stat cannot find is not flagged here.
    if (::stat(workbook.c_str(), &info) == 0 &&
        ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(workbook.c_str(), W_OK) != 0)) {
      return "El workbook " + workbook.filename().string() + " es de solo lectura.";
    }
    // Data the reader could not read would be lost by a save, so it blocks the save; the message
    // is the writer's own error text.
    const std::vector<std::string> unread = storage::WorkbookReader::readWithoutSubjectsSync(workbook).unreadData;
    if (!unread.empty()) return storage::WriterError::unreadData(unread).what();
    return std::nullopt;
  }
  std::optional<std::string> saveDrops(const std::filesystem::path& workbook) override {
    std::string lines;
    // Joins each sheet's Spanish description on its own line, followed by its table references
    // when there are any. No extras at all gives nullopt.
    for (const storage::SheetExtras& extras : storage::SheetExtras::read(workbook)) {
      lines += (lines.empty() ? "" : "\n") + extras.spanish();
      const std::string references = extras.spanishTableReferences();
      if (!references.empty()) lines += "\n" + references;
    }
    if (lines.empty()) return std::nullopt;
    return lines;
  }
  std::optional<FileFingerprint> fingerprint(const std::filesystem::path& workbook) override {
    return FileFingerprint::read(workbook);
  }
  domain::Study readBack(const domain::Study& study) override { return storage::WorkbookReader::readBack(study); }
  // This environment always has an installer, so the guidance steps are offered.
  bool hasGuidanceInstaller() const override { return true; }
  bool guidanceIsCurrent(const std::filesystem::path& folder) override {
    return installer_.guidanceStatus(folder).isCurrent;
  }
  // Called under the workbook lock the preparation holds.
  void installGuidance(const std::filesystem::path& folder, const std::filesystem::path& workbook,
                       const std::string& studyName) override {
    installer_.installGuidanceLocked(folder, contextFor(folder, workbook, studyName));
  }
  void installAgentTools(const std::filesystem::path& folder, const std::filesystem::path& workbook,
                         const std::string& studyName) override {
    installer_.installAgentTools(folder, contextFor(folder, workbook, studyName));
  }
  int guidanceVersion() const override { return terminal::SarvelAgentGuidanceInstaller::currentGuidanceVersion; }

 private:
  static workspace::GitRunner gitRunner(const workspace::ProcessCancellation& cancellation) {
    workspace::GitLimits limits;
    // The limits keep a pointer to the caller's cancellation, which outlives the runner because
    // each runner lives only within one call.
    limits.cancellation = &cancellation;
    return workspace::GitRunner(std::nullopt, limits);
  }
  static terminal::SarvelAgentGuidanceContext contextFor(const std::filesystem::path& folder,
                                                        const std::filesystem::path& workbook,
                                                        const std::string& studyName) {
    // Each context gets a fresh "app-" identifier per call. The CLI path is fixed, and the CLI
    // package path is found under the given folder.
    return terminal::SarvelAgentGuidanceContext(workbook, studyName, "app-" + kernel::Uuid::random().toString(), "app",
                                                terminal::SarvelTerminalWorkspace::cliPath(),
                                                terminal::SarvelTerminalWorkspace::cliPackagePath(folder));
  }

  storage::XLSXRepository repository_;
  workspace::StorageWorkbookServices services_;
  terminal::SarvelAgentGuidanceInstaller installer_;
};

}  // namespace

// Each call makes a new environment with its own repository, services and installer.
std::shared_ptr<LifecycleEnvironment> makeWorkbookEnvironment() { return std::make_shared<WorkbookEnvironment>(); }

}  // namespace sarvel::app
