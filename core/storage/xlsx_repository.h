#pragma once
// The workbook storage behind the application's StudyRepository: loading is the workbook
// reader, saving is the save in place. It adds no logic of its own and keeps nothing between
// calls; the application runs it off the UI thread.
#include <filesystem>

#include "core/kernel/clock.h"
#include "core/storage/study_repository.h"

namespace sarvel::storage {

class XLSXRepository final : public StudyRepository {
 public:
  // The clock names the backup copies; tests hand in a manual one.
  explicit XLSXRepository(const kernel::Clock& clock = kernel::SystemClock::shared()) : clock_(&clock) {}

  // The reader's synchronous load, for callers that are already off the UI thread.
  static domain::Study loadStudySync(const std::filesystem::path& file);

  // Throws what the reader throws.
  domain::Study loadStudy(const std::filesystem::path& file) const override;
  // Throws what the save in place throws; the backup's location is dropped. Like the save in
  // place, it takes no lock: the caller holds WorkbookLock for the file around the save and
  // the checkpoint that follows it.
  void saveStudy(const domain::Study& study, const std::filesystem::path& file) const override;
  // For the command-line tool: the save in place, returning the backup copy it wrote.
  std::filesystem::path saveStudyReturningBackup(const domain::Study& study, const std::filesystem::path& file) const;

 private:
  const kernel::Clock* clock_;
};

}  // namespace sarvel::storage
