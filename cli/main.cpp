// `sarvel`: the command-line front over the core. Commands print JSON on standard output
// (sorted keys, two-space indentation) or short text, and messages on standard error; what
// comes from files has its control characters escaped (terminal_text.h).
// Exit status: 0 done or valid, 1 invalid or failed, 2 wrong usage.
#include <CLI/CLI.hpp>

#include <malloc.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/terminal_text.h"
#include "core/domain/study.h"
#include "core/kernel/uuid.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/sheet_extras.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/xlsx_package.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"
#include "core/terminal/sarvel_terminal_workspace.h"
#include "core/workspace/process_runner.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace sarvel;

constexpr int kDone = 0;
constexpr int kFailed = 1;

// A JSON document holds UTF-8 only: a text that is not (a file name in another encoding) has its
// stray bytes shown as the text output shows them, in keys and values alike.
void makeWellFormed(json& j) {
  if (j.is_string()) {
    std::string& text = j.get_ref<std::string&>();
    text = cli::wellFormedText(text);
  } else if (j.is_array()) {
    for (json& item : j) makeWellFormed(item);
  } else if (j.is_object()) {
    json out = json::object();
    for (auto& [key, value] : j.items()) {
      makeWellFormed(value);
      out[cli::wellFormedText(key)] = std::move(value);
    }
    j = std::move(out);
  }
}

void printJSON(json j) {
  makeWellFormed(j);
  std::cout << cli::jsonTerminalSafe(j.dump(2)) << "\n";
}

// A text from a workbook, a patch or a file name, as it is safe to print.
std::string shown(std::string_view text) { return cli::terminalSafe(text); }

// A message for standard error; its own line breaks stay.
void printMessage(std::string_view message) { std::cerr << cli::terminalSafe(message, true) << "\n"; }

template <typename Line>
void printLines(const char* label, const std::vector<Line>& lines) {
  for (const auto& line : lines) std::cout << label << shown(line) << "\n";
}

// A study of a thousand subjects holds some 20 MiB of values (five thousand subjects, some
// 200 MiB), which a patch reads whole. On 4 KiB pages every first touch of a page is a fault of
// its own, under virtualisation dearer than reading the workbook, and lookups across the
// subjects miss the address cache page after page. So the heap is grown once, up
// front, by a reservation of address space that is never touched, and that range is offered
// to the kernel for huge pages; the reservation goes back to the heap at once (untouched, it
// costs no memory) and the study's values then land on 2 MiB pages. Large blocks come from
// the heap too, and freed memory is kept for the process's short life rather than handed back
// page by page.
void preferHugeHeapPages() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator owns no brk heap: there is nothing to offer.
#else
  // Under strict overcommit accounting an untouched reservation would still be charged.
  if (FILE* policy = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
    const int mode = std::fgetc(policy);
    std::fclose(policy);
    if (mode == '2') return;
  }
  constexpr std::size_t kReservation = std::size_t{1} << 30;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::size_t{1536} << 20));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::size_t{1536} << 20));
  void* reservation = std::malloc(kReservation);
  if (reservation == nullptr) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(reservation) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Only when the reservation really is the end of the brk heap.
  if (begin < end && end - begin <= kReservation + (std::uintptr_t{64} << 20)) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  std::free(reservation);
#endif
}

int inspect(const fs::path& workbook) {
  // The inspection itself never fails; whether the workbook is valid is in the record.
  printJSON(storage::SarvelWorkbookValidator::inspect(workbook).toJSON());
  // Output that could not be written is a failure, not an inspection.
  return std::cout.flush() ? kDone : kFailed;
}

int validate(const fs::path& workbook, bool asJSON) {
  const auto report = storage::SarvelWorkbookValidator::validate(workbook);
  if (asJSON) {
    printJSON(report.toJSON());
  } else {
    std::cout << (report.isValid() ? "valid: " : "invalid: ") << shown(report.workbookPath) << "\n";
    printLines("error: ", report.errors);
    printLines("warning: ", report.warnings);
  }
  return report.isValid() ? kDone : kFailed;
}

void printReportText(const workspace::SarvelWorkbookPatchReport& report) {
  std::cout << (report.isValid ? "valid: " : "invalid: ") << shown(report.patchPath) << " (" << report.operationCount
            << " operations; " << report.resultingSubjectCount << " subjects, " << report.resultingVariableCount
            << " variables, " << report.resultingCatalogCount << " catalogs)\n";
  printLines("error: ", report.errors);
  printLines("warning: ", report.warnings);
}

int patchValidate(const fs::path& workbook, const fs::path& patch, bool asJSON) {
  const workspace::StorageWorkbookServices services;
  const auto report = workspace::SarvelWorkbookPatchService(services).validate(workbook, patch);
  if (asJSON) {
    printJSON(report.toJSON());
  } else {
    printReportText(report);
  }
  return report.isValid ? kDone : kFailed;
}

// Every command that writes the workbook or its hidden repository holds the workbook's lock
// from its first read to its last commit; a second writer waits, then fails having changed
// nothing.
int patchApply(const fs::path& workbook, const fs::path& patch, const std::string& message, bool asJSON) {
  const auto lock = storage::WorkbookLock::acquire(workbook);
  const workspace::StorageWorkbookServices services;
  // What the managed sheets hold that a save does not keep, read from the file as it was before
  // the patch: said once the patch has written the workbook. The package is opened first and
  // read beside the apply (a save renames a new file into the workbook's place, so the open one
  // stays as it was). A workbook that cannot be read is the apply's to refuse.
  std::future<std::vector<storage::SheetExtras>> dropped;
  try {
    dropped = std::async(std::launch::async, [package = std::make_shared<const storage::XlsxPackage>(workbook)] {
      try {
        return storage::SheetExtras::read(*package);
      } catch (const std::exception&) {
        return std::vector<storage::SheetExtras>{};
      }
    });
  } catch (const std::exception&) {
  }
  const auto result = workspace::SarvelWorkbookPatchService(services).apply(workbook, patch, message);
  if (asJSON) {
    printJSON(result.toJSON());
  } else {
    printReportText(result.report);
    if (result.unchanged) std::cout << "unchanged: the patch changes nothing; nothing was written\n";
    if (result.preflightCheckpoint) std::cout << "preflight checkpoint: " << shown(*result.preflightCheckpoint) << "\n";
    if (result.postApplyCheckpoint) std::cout << "checkpoint: " << shown(*result.postApplyCheckpoint) << "\n";
    if (result.backupPath) std::cout << "backup: " << shown(*result.backupPath) << "\n";
  }
  if (dropped.valid()) {
    const std::vector<storage::SheetExtras> extras = dropped.get();
    if (result.backupPath) {
      std::cout.flush();
      for (const storage::SheetExtras& sheet : extras) {
        printMessage("note: " + sheet.english());
        const std::string references = sheet.englishTableReferences();
        if (!references.empty()) printMessage("note: " + references);
      }
    }
  }
  if (result.error) {
    printMessage((result.postApplyCheckpoint ? "The patch was applied and checkpointed, but: "
                                             : "The patch was applied but not checkpointed: ") +
                 *result.error);
    return kFailed;
  }
  return kDone;
}

int checkpoint(const fs::path& workbook, const std::string& message, bool asJSON) {
  const workspace::StorageWorkbookServices services;
  const workspace::SarvelGitWorkspace ws(workbook, services);
  // A file that is no workbook is refused before its folder gets a lock or a history.
  const std::optional<std::string> validated = ws.validatedFingerprint(workbook);
  const auto lock = storage::WorkbookLock::acquire(workbook);
  const std::string hash = ws.checkpoint(workbook, message, validated);
  if (asJSON) {
    printJSON(json{{"checkpoint", hash}, {"workbookPath", workspace::SarvelGitWorkspace::standardized(workbook).string()}});
  } else {
    std::cout << shown(hash) << "\n";
  }
  return kDone;
}

int recover(const fs::path& workbook, bool dryRun, bool asJSON) {
  // A dry run writes nothing and needs no lock; it must not create .sarvel either.
  std::optional<storage::WorkbookLock> lock;
  if (!dryRun) lock.emplace(storage::WorkbookLock::acquire(workbook));
  const workspace::StorageWorkbookServices services;
  const workspace::SarvelGitWorkspace ws(workbook, services);
  const auto result = ws.recover(workbook, dryRun);
  if (asJSON) {
    printJSON(result.toJSON());
  } else if (result.keepsWorkbookAsItStands) {
    std::cout << (dryRun ? "would keep " : "kept ") << shown(result.workbookPath) << " as it stands: it validates"
              << (result.recoveredCommit ? ", and checkpoint " + shown(*result.recoveredCommit) + " holds it"
                                         : std::string(" and no checkpoint holds it yet, so recover checkpoints it first"))
              << "\n";
    if (result.recoveryCommit) std::cout << "checkpoint: " << shown(*result.recoveryCommit) << "\n";
  } else {
    std::cout << (dryRun ? "would restore " : "restored ") << shown(result.workbookPath) << " from checkpoint "
              << shown(result.recoveredCommit.value_or("?")) << "\n";
    if (result.quarantinePath) std::cout << "quarantined copy: " << shown(*result.quarantinePath) << "\n";
    if (result.recoveryCommit) std::cout << "checkpoint: " << shown(*result.recoveryCommit) << "\n";
    if (result.incompleteSearch) std::cout << "note: " << shown(*result.incompleteSearch) << "\n";
  }
  if (result.error) {
    printMessage("The workbook was restored but not checkpointed: " + *result.error);
    return kFailed;
  }
  return kDone;
}

void printGuidanceStatusText(const terminal::SarvelAgentGuidanceStatus& status) {
  std::cout << (status.isCurrent ? "current: " : status.isInstalled ? "stale: " : "not installed: ") << shown(status.cwdPath)
            << " (expected version " << status.expectedVersion << ", installed "
            << (status.installedVersion ? std::to_string(*status.installedVersion) : std::string("none")) << ")\n";
  printLines("missing: ", status.missingFiles);
  printLines("stale: ", status.staleFiles);
}

// The guidance belongs to the folder that holds the workbook.
fs::path guidanceFolder(const fs::path& workbook) {
  return terminal::standardizedPath(workbook).parent_path();
}

// The agents commands take a workbook, never a folder: a folder, a missing file or anything
// else that is not a regular file (a link to one counts) would put the guidance somewhere the
// user never named. The message for such an argument, or nothing when it names a workbook.
std::optional<std::string> notAWorkbook(const fs::path& workbook) {
  struct stat st {};
  if (::stat(workbook.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "The workbook does not exist: " + workbook.string();
    return "Cannot read the workbook " + workbook.string() + ": " + std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "Not a workbook but a folder: " + workbook.string() + " (name the .xlsx file).";
  if (!S_ISREG(st.st_mode)) return "Not a workbook file: " + workbook.string();
  return std::nullopt;
}

int agentsStatus(const fs::path& workbook, bool asJSON) {
  if (const auto refusal = notAWorkbook(workbook)) {
    printMessage(*refusal);
    return kFailed;
  }
  const auto status = terminal::SarvelAgentGuidanceInstaller().guidanceStatus(guidanceFolder(workbook));
  if (asJSON) {
    printJSON(status.toJSON());
  } else {
    printGuidanceStatusText(status);
  }
  return status.isCurrent ? kDone : kFailed;
}

int agentsUpdate(const fs::path& workbook, bool asJSON) {
  if (const auto refusal = notAWorkbook(workbook)) {
    printMessage(*refusal);
    return kFailed;
  }
  const fs::path folder = guidanceFolder(workbook);
  // An agent's shell names its own session and terminal; a run from elsewhere is its own.
  const auto variable = [](const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
  };
  const terminal::SarvelAgentGuidanceContext context(
      terminal::standardizedPath(workbook), variable("SARVEL_STUDY_NAME", terminal::standardizedPath(workbook).stem().string()),
      variable("SARVEL_SESSION_ID", "cli-" + kernel::Uuid::random().toString()), variable("SARVEL_TERMINAL_ID", "cli"),
      terminal::SarvelTerminalWorkspace::cliPath(), terminal::SarvelTerminalWorkspace::cliPackagePath(folder));
  const terminal::SarvelAgentGuidanceInstaller installer;
  installer.installGuidance(folder, context);
  const auto status = installer.guidanceStatus(folder);
  if (asJSON) {
    printJSON(status.toJSON());
  } else {
    printGuidanceStatusText(status);
  }
  return status.isCurrent ? kDone : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  preferHugeHeapPages();
  // Whatever git this tool starts ends with it, even when it is killed outright.
  workspace::watchStartedProcesses();
  // The git processes this tool starts run in groups of their own, out of the terminal's reach:
  // Ctrl+C, a SIGTERM or a closed terminal ends them with the tool, workbook lock and all.
  workspace::endStartedProcessGroupsOnTermination();
  // Upkeep of the history that failed fails no command, and a history mended is said once: both
  // beside the command's output.
  workspace::SarvelGitWorkspace::setUpkeepReporter([](const std::string& note) { printMessage("note: " + note); });
  CLI::App app{"Sarvel: inspect, validate, patch, checkpoint and recover clinical study workbooks"};
  app.set_version_flag("--version", std::string(domain::kSarvelVersion));
  app.require_subcommand(1);

  std::string workbook;
  std::string patch;
  std::string message;
  bool asJSON = false;
  bool dryRun = false;

  CLI::App* inspectCommand = app.add_subcommand("inspect", "Print the workbook's validation report with its variables, catalogs and timepoints");
  inspectCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  inspectCommand->add_flag("--json", asJSON, "Print JSON")->required();

  CLI::App* validateCommand = app.add_subcommand("validate", "Check the workbook's structure");
  validateCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  validateCommand->add_flag("--json", asJSON, "Print JSON");

  CLI::App* schema = app.add_subcommand("schema", "Change the workbook through semantic patches");
  schema->require_subcommand(1);
  CLI::App* patchCommand = schema->add_subcommand("patch", "Validate or apply a semantic JSON patch");
  patchCommand->require_subcommand(1);
  CLI::App* patchValidateCommand = patchCommand->add_subcommand("validate", "Check a patch against the workbook without writing");
  patchValidateCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  patchValidateCommand->add_option("PATCH", patch, "The patch file (JSON)")->required();
  patchValidateCommand->add_flag("--json", asJSON, "Print JSON");
  CLI::App* patchApplyCommand = patchCommand->add_subcommand("apply", "Apply a patch, with checkpoints before and after");
  patchApplyCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  patchApplyCommand->add_option("PATCH", patch, "The patch file (JSON)")->required();
  patchApplyCommand->add_option("--message", message, "The checkpoint message, beginning with \"sarvel: \"")->required();
  patchApplyCommand->add_flag("--json", asJSON, "Print JSON");

  CLI::App* checkpointCommand = app.add_subcommand("checkpoint", "Record a validated checkpoint of the workbook");
  checkpointCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  checkpointCommand->add_option("--message", message, "The checkpoint message, beginning with \"sarvel: \"")->required();
  checkpointCommand->add_flag("--json", asJSON, "Print JSON");

  CLI::App* recoverCommand = app.add_subcommand("recover", "Restore the newest checkpoint of the workbook that validates");
  recoverCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  recoverCommand->add_flag("--dry-run", dryRun, "Only name the checkpoint that would be restored");
  recoverCommand->add_flag("--json", asJSON, "Print JSON");

  CLI::App* agentsCommand = app.add_subcommand("agents", "Check or update the agent guidance beside the workbook");
  agentsCommand->require_subcommand(1);
  CLI::App* agentsStatusCommand = agentsCommand->add_subcommand("status", "Tell whether the agent guidance is installed and current");
  agentsStatusCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  agentsStatusCommand->add_flag("--json", asJSON, "Print JSON");
  CLI::App* agentsUpdateCommand = agentsCommand->add_subcommand("update", "Install the current agent guidance");
  agentsUpdateCommand->add_option("WORKBOOK", workbook, "The workbook (.xlsx)")->required();
  agentsUpdateCommand->add_flag("--json", asJSON, "Print JSON");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The message may quote an argument, such as a file name.
    std::ostringstream out;
    std::ostringstream err;
    const int status = app.exit(e, out, err);
    std::cout << cli::terminalSafe(out.str(), true);
    std::cerr << cli::terminalSafe(err.str(), true);
    return status == 0 ? kDone : 2;
  }

  try {
    if (*inspectCommand) return inspect(workbook);
    if (*validateCommand) return validate(workbook, asJSON);
    if (*patchValidateCommand) return patchValidate(workbook, patch, asJSON);
    if (*patchApplyCommand) return patchApply(workbook, patch, message, asJSON);
    if (*checkpointCommand) return checkpoint(workbook, message, asJSON);
    if (*recoverCommand) return recover(workbook, dryRun, asJSON);
    if (*agentsStatusCommand) return agentsStatus(workbook, asJSON);
    if (*agentsUpdateCommand) return agentsUpdate(workbook, asJSON);
  } catch (const std::exception& e) {
    printMessage(e.what());
    return kFailed;
  }
  std::cerr << app.help();
  return 2;
}
