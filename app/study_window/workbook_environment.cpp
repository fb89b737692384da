// The lifecycle's real environment over the core's storage, workspace and terminal guidance.
#include "app/study_window/lifecycle_environment.h"
#include "core/kernel/uuid.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/xlsx_repository.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"
#include "core/terminal/sarvel_terminal_workspace.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/storage_workbook_services.h"

namespace sarvel::app {

namespace {

class WorkbookEnvironment final : public LifecycleEnvironment {
 public:
  domain::Study loadStudy(const std::filesystem::path& workbook) override { return repository_.loadStudy(workbook); }
  void saveStudy(const domain::Study& study, const std::filesystem::path& workbook) override {
    repository_.saveStudy(study, workbook);
  }
  std::optional<std::string> prepareGit(const std::filesystem::path& workbook, const std::string& message) override {
    return workspace::SarvelGitWorkspace(workbook, services_).prepare(workbook, message);
  }
  std::string checkpoint(const std::filesystem::path& workbook, const std::string& message) override {
    return workspace::SarvelGitWorkspace(workbook, services_).checkpoint(workbook, message);
  }
  std::shared_ptr<void> lockWorkbook(const std::filesystem::path& workbook) override {
    return std::make_shared<storage::WorkbookLock>(storage::WorkbookLock::acquire(workbook));
  }
  std::optional<FileFingerprint> fingerprint(const std::filesystem::path& workbook) override {
    return FileFingerprint::read(workbook);
  }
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
  static terminal::SarvelAgentGuidanceContext contextFor(const std::filesystem::path& folder,
                                                        const std::filesystem::path& workbook,
                                                        const std::string& studyName) {
    return terminal::SarvelAgentGuidanceContext(workbook, studyName, "app-" + kernel::Uuid::random().toString(), "app",
                                                terminal::SarvelTerminalWorkspace::cliPath(),
                                                terminal::SarvelTerminalWorkspace::cliPackagePath(folder));
  }

  storage::XLSXRepository repository_;
  workspace::StorageWorkbookServices services_;
  terminal::SarvelAgentGuidanceInstaller installer_;
};

}  // namespace

std::shared_ptr<LifecycleEnvironment> makeWorkbookEnvironment() { return std::make_shared<WorkbookEnvironment>(); }

}  // namespace sarvel::app
