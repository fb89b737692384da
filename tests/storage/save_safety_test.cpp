// A save never leaves a partial backup under a good name, keeps the backups of a workbook
// bounded, and never replaces a read-only workbook.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace sarvel::storage::testing;

const fs::path kForeign = fs::path(SARVEL_FIXTURES_DIR) / "save" / "foreign_openpyxl.xlsx";

class SaveSafetyTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-save-safety"};
  kernel::ManualClock clock_{fixedTime()};
  ScopedTimeZone utc_{"UTC"};
  fs::path workbook = scratch_.path() / "estudio.xlsx";

  void SetUp() override { fs::copy_file(kForeign, workbook); }
  domain::Study study() const { return WorkbookReader::loadStudySync(workbook); }
  void touch(const std::string& name) const { kernel::writeNewFile(scratch_.path() / name, "x", 0644); }
};

TEST_F(SaveSafetyTest, AKillDuringTheBackupCopyLeavesNoBackupAndTheNextSaveClearsTheRest) {
  const std::string before = kernel::readFile(workbook);
  const domain::Study loaded = study();
  // The child is killed by the system (SIGXFSZ) part way through writing the backup copy.
  const pid_t child = ::fork();
  if (child == 0) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = before.size() / 2;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    try {
      XLSXWriter::writeInPlace(loaded, workbook, clock_);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was meant to die during the copy";

  std::vector<std::string> names = folderListing(scratch_.path());
  for (const auto& name : names) {
    EXPECT_EQ(name.find(".bak."), std::string::npos) << "a partial copy under a backup name: " << name;
  }
  EXPECT_EQ(kernel::readFile(workbook), before);

  // The next save (its caller holding the workbook's lock) removes the half-written copy.
  const fs::path backup = XLSXWriter::writeInPlace(loaded, workbook, clock_);
  EXPECT_EQ(kernel::readFile(backup), before);
  EXPECT_EQ(folderListing(scratch_.path()),
            (std::vector<std::string>{backup.filename().string(), "estudio.xlsx"}));
}

TEST_F(SaveSafetyTest, EachSaveKeepsOnlyTheNewestTenBackupsOfItsWorkbook) {
  // Older backups of this workbook, out of order, one with a same-second suffix.
  const std::vector<std::string> older = {
      "estudio.bak.2025-01-01_00-00-00.xlsx", "estudio.bak.2025-12-31_23-59-59.xlsx",
      "estudio.bak.2025-06-01_10-00-00.xlsx", "estudio.bak.2025-06-01_10-00-00-2.xlsx",
      "estudio.bak.2025-06-01_10-00-00-10.xlsx", "estudio.bak.2024-02-29_12-00-00.xlsx",
      "estudio.bak.2026-01-01_00-00-00.xlsx", "estudio.bak.2026-02-01_00-00-00.xlsx",
      "estudio.bak.2026-03-01_00-00-00.xlsx", "estudio.bak.2026-03-02_00-00-00.xlsx",
      "estudio.bak.2026-03-03_00-00-00.xlsx",
  };
  for (const auto& name : older) touch(name);
  // Names that only look alike: other workbooks, other endings, a folder and a link.
  const std::vector<std::string> decoys = {
      "otro.bak.2020-01-01_00-00-00.xlsx",     "estudio.final.bak.2020-01-01_00-00-00.xlsx",
      "estudio.bak.2020-01-01_00-00-00.xlsx.txt", "estudio.bak.2020-01-01.xlsx",
      "Estudio.bak.2020-01-01_00-00-00.xlsx",  "estudio.bak.2020-01-01_00-00-00-x.xlsx",
      "estudio.bak.2020-01-01_00-00-00-1.xlsx",
  };
  for (const auto& name : decoys) touch(name);
  fs::create_directory(scratch_.path() / "estudio.bak.2019-01-01_00-00-00.xlsx");
  fs::create_symlink(kForeign, scratch_.path() / "estudio.bak.2019-01-02_00-00-00.xlsx");

  const fs::path backup = XLSXWriter::writeInPlace(study(), workbook, clock_);  // 2026-03-05_14-07-09

  std::vector<std::string> expected = {backup.filename().string(),
                                       "estudio.bak.2026-03-03_00-00-00.xlsx",
                                       "estudio.bak.2026-03-02_00-00-00.xlsx",
                                       "estudio.bak.2026-03-01_00-00-00.xlsx",
                                       "estudio.bak.2026-02-01_00-00-00.xlsx",
                                       "estudio.bak.2026-01-01_00-00-00.xlsx",
                                       "estudio.bak.2025-12-31_23-59-59.xlsx",
                                       "estudio.bak.2025-06-01_10-00-00-10.xlsx",
                                       "estudio.bak.2025-06-01_10-00-00-2.xlsx",
                                       "estudio.bak.2025-06-01_10-00-00.xlsx",
                                       "estudio.xlsx",
                                       "estudio.bak.2019-01-01_00-00-00.xlsx",
                                       "estudio.bak.2019-01-02_00-00-00.xlsx"};
  expected.insert(expected.end(), decoys.begin(), decoys.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderListing(scratch_.path()), expected);
}

TEST_F(SaveSafetyTest, AReadOnlyWorkbookIsRefusedAndStaysAsItWas) {
  const std::string before = kernel::readFile(workbook);
  const domain::Study loaded = study();
  fs::permissions(workbook, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    XLSXWriter::writeInPlace(loaded, workbook, clock_);
    FAIL() << "a read-only workbook was replaced";
  } catch (const WriterError& e) {
    EXPECT_EQ(e.kind(), WriterError::Kind::readOnlyWorkbook);
    EXPECT_STREQ(e.what(), "El workbook estudio.xlsx es de solo lectura; no se ha guardado nada.");
  }
  EXPECT_EQ(kernel::readFile(workbook), before);
  EXPECT_EQ(fs::status(workbook).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(folderListing(scratch_.path()), std::vector<std::string>{"estudio.xlsx"});
}

}  // namespace
}  // namespace sarvel::storage
