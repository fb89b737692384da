// The lifecycle's real environment over the core's storage and workspace.
#include "app/study_window/lifecycle_environment.h"
#include "core/storage/xlsx_repository.h"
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
  std::shared_ptr<void> lockWorkbook(const std::filesystem::path&) override { return nullptr; }
  std::optional<FileFingerprint> fingerprint(const std::filesystem::path& workbook) override {
    return FileFingerprint::read(workbook);
  }
  bool hasGuidanceInstaller() const override { return false; }
  bool guidanceIsCurrent(const std::filesystem::path&) override { return true; }
  void installGuidance(const std::filesystem::path&, const std::filesystem::path&, const std::string&) override {}
  int guidanceVersion() const override { return 0; }

 private:
  storage::XLSXRepository repository_;
  workspace::StorageWorkbookServices services_;
};

}  // namespace

std::shared_ptr<LifecycleEnvironment> makeWorkbookEnvironment() { return std::make_shared<WorkbookEnvironment>(); }

}  // namespace sarvel::app
