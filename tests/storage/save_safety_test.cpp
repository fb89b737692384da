// A save never leaves a partial backup under a good name, keeps the backups of a workbook
// bounded, and never replaces a read-only workbook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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

  static void setModified(const fs::path& file, kernel::Clock::WallTime time) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  }
  static std::string localStamp(kernel::Clock::WallTime time) {
    return kernel::formatLocalTime(time, "%Y-%m-%d_%H-%M-%S");
  }
  static std::vector<std::string> backupsIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& name : folderListing(folder)) {
      if (name.find(".bak.") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  // Saves the workbook's study at each of `times` in turn; each save's backup must exist when
  // the save returns. The backups in the order they were written.
  std::vector<fs::path> saveAt(const fs::path& file, const std::vector<kernel::Clock::WallTime>& times) {
    const domain::Study loaded = WorkbookReader::loadStudySync(file);
    std::vector<fs::path> written;
    for (const auto& time : times) {
      clock_.setWall(time);
      written.push_back(XLSXWriter::writeInPlace(loaded, file, clock_));
      EXPECT_TRUE(fs::is_regular_file(written.back())) << "save " << written.size() << ": " << written.back();
    }
    return written;
  }
};

TEST_F(SaveSafetyTest, AKillDuringTheSaveLeavesNoBackupAndTheNextSaveClearsTheRest) {
  const std::string before = kernel::readFile(workbook);
  const domain::Study loaded = study();
  // The child is killed by the system (SIGXFSZ) part way through writing a file as large as
  // the workbook: the new package (and the backup copy, which comes after it).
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

TEST_F(SaveSafetyTest, EachSaveKeepsTheTenBackupsWrittenLastWhateverTheirNamesSay) {
  // Older backups of this workbook, written in an order that their names do not follow (one
  // with a same-second suffix): the times they were written at decide which ones stay.
  const std::vector<std::pair<std::string, int>> older = {  // name, written this many days ago
      {"estudio.bak.2026-03-03_00-00-00.xlsx", 30}, {"estudio.bak.2024-02-29_12-00-00.xlsx", 1},
      {"estudio.bak.2025-06-01_10-00-00.xlsx", 2},  {"estudio.bak.2025-06-01_10-00-00-2.xlsx", 3},
      {"estudio.bak.2025-06-01_10-00-00-10.xlsx", 4}, {"estudio.bak.2025-01-01_00-00-00.xlsx", 5},
      {"estudio.bak.2026-01-01_00-00-00.xlsx", 6},  {"estudio.bak.2026-02-01_00-00-00.xlsx", 7},
      {"estudio.bak.2026-03-01_00-00-00.xlsx", 8},  {"estudio.bak.2026-03-02_00-00-00.xlsx", 9},
      {"estudio.bak.2025-12-31_23-59-59.xlsx", 10},
  };
  for (const auto& [name, daysAgo] : older) {
    touch(name);
    setModified(scratch_.path() / name, fixedTime() - std::chrono::hours(24 * daysAgo));
  }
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

  std::vector<std::string> expected = {backup.filename().string(), "estudio.xlsx",
                                       "estudio.bak.2019-01-01_00-00-00.xlsx",
                                       "estudio.bak.2019-01-02_00-00-00.xlsx"};
  for (std::size_t i = 1; i <= 9; ++i) expected.push_back(older[i].first);  // the 30 and 10 days old go
  expected.insert(expected.end(), decoys.begin(), decoys.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderListing(scratch_.path()), expected);
}

// A macro-enabled workbook's or a template's backups keep its extension, are pruned to the ten
// written last like any workbook's, and leave alone those of a workbook of the same name that
// is not of its kind.
TEST_F(SaveSafetyTest, AWorkbookKeepsTenBackupsOfItsOwnKind) {
  for (const std::string extension : {".xlsm", ".xltx", ".xltm"}) {
    SCOPED_TRACE(extension);
    const kernel::ScratchDirectory folder("sarvel-backup-kinds");
    const fs::path kind = folder.path() / ("estudio" + extension);
    fs::copy_file(workbook, kind);
    fs::copy_file(workbook, folder.path() / "estudio.xlsx");
    std::vector<std::string> older;
    for (int day = 1; day <= 11; ++day) {
      const std::string stamp = "2026-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_10-00-00";
      older.push_back("estudio.bak." + stamp + extension);
      kernel::writeNewFile(folder.path() / older.back(), "x", 0644);
      setModified(folder.path() / older.back(), fixedTime() - std::chrono::hours(24 * (40 - day)));
      // estudio.xlsx's own, older still: another workbook's backups.
      const fs::path other = folder.path() / ("estudio.bak." + stamp + ".xlsx");
      kernel::writeNewFile(other, "x", 0644);
      setModified(other, fixedTime() - std::chrono::hours(24 * 90));
    }

    const fs::path backup = XLSXWriter::writeInPlace(WorkbookReader::loadStudySync(kind), kind, clock_);

    EXPECT_EQ(backup.filename(), "estudio.bak.2026-03-05_14-07-09" + extension);
    std::vector<std::string> expected = {backup.filename().string(), kind.filename().string(), "estudio.xlsx"};
    expected.insert(expected.end(), older.begin() + 2, older.end());  // the two oldest go
    for (int day = 1; day <= 11; ++day) {
      expected.push_back("estudio.bak.2026-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                         "_10-00-00.xlsx");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderListing(folder.path()), expected);
  }
}

// Saves whose clock readings or whose folder make the backups' names a poor guide to the order
// they were written in: the backup each save returns still exists when it returns, and the
// ten kept are the ten written last, under names that keep the local time of their save.
TEST_F(SaveSafetyTest, TheBackupASaveReturnsIsNeverTheOnePruned) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const auto at = [](const char* utc) {  // "yyyy-mm-dd hh:mm:ss", UTC
    std::tm tm{};
    ::strptime(utc, "%Y-%m-%d %H:%M:%S", &tm);
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
  };
  struct Case {
    const char* what;
    const char* timeZone;
    std::vector<kernel::Clock::WallTime> saves;
    std::vector<std::string> firstNames;  // the names the first saves return
  };
  std::vector<Case> cases;
  {
    // Sixteen saves within one second.
    Case c{"more than ten saves within one second", "UTC", {}, {}};
    for (int i = 0; i < 16; ++i) c.saves.push_back(fixedTime());
    c.firstNames = {"estudio.bak.2026-03-05_14-07-09.xlsx", "estudio.bak.2026-03-05_14-07-09-2.xlsx"};
    cases.push_back(std::move(c));
  }
  {
    // The clocks go back at 01:00 UTC: local 02:59 CEST is followed by 02:05 CET.
    Case c{"the autumn clock change", "Europe/Madrid", {}, {}};
    for (int i = 0; i < 10; ++i) c.saves.push_back(at("2025-10-26 00:50:00") + minutes(i));
    for (int i = 0; i < 5; ++i) c.saves.push_back(at("2025-10-26 01:05:00") + minutes(i));
    c.firstNames = {"estudio.bak.2025-10-26_02-50-00.xlsx"};
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTimeZone zone(c.timeZone);
    kernel::ScratchDirectory folder("sarvel-save-order");
    const fs::path file = folder.path() / "estudio.xlsx";
    fs::copy_file(kForeign, file);
    const std::vector<fs::path> written = saveAt(file, c.saves);
    for (std::size_t i = 0; i < c.firstNames.size(); ++i) EXPECT_EQ(written[i].filename(), c.firstNames[i]);
    if (c.saves.size() > 10) {
      EXPECT_EQ(written[10].filename().string().substr(0, 31), "estudio.bak." + localStamp(c.saves[10]))
          << "the name keeps the local time of the save";
    }
    std::vector<std::string> lastTen;
    for (auto it = written.end() - 10; it != written.end(); ++it) lastTen.push_back(it->filename().string());
    std::sort(lastTen.begin(), lastTen.end());
    EXPECT_EQ(backupsIn(folder.path()), lastTen);
  }
}

TEST_F(SaveSafetyTest, BackupsReceivedFromAnotherTimeZoneGiveWayToTheOnesWrittenHere) {
  // A colleague nine hours east of here saved ten times two hours before the saves made here:
  // the local times in their backups' names lie ahead of ours. Once received, the times the
  // folder says the files were written at may be theirs, or anything a copying program left,
  // even times to come; a file cannot look newer than the moment it arrived, though, so saves
  // made after that (here an hour from now) come after it.
  struct Case {
    const char* what;
    kernel::Clock::WallTime ourFirstSave;
    bool futureTimes;
  };
  const std::vector<Case> cases = {
      {"written when their names say", fixedTime(), false},
      {"times that lie in the future", std::chrono::system_clock::now() + std::chrono::hours(1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel::ScratchDirectory folder("sarvel-save-received");
    const fs::path file = folder.path() / "estudio.xlsx";
    fs::copy_file(kForeign, file);
    for (int i = 0; i < 10; ++i) {
      const auto theirSave = c.ourFirstSave - std::chrono::hours(2) + std::chrono::minutes(i);
      const std::string name =
          "estudio.bak." + kernel::formatUTCTime(theirSave + std::chrono::hours(9), "%Y-%m-%d_%H-%M-%S") + ".xlsx";
      kernel::writeNewFile(folder.path() / name, kernel::readFile(kForeign), 0644);
      setModified(folder.path() / name, c.futureTimes ? theirSave + std::chrono::hours(24 * 365 * 70) : theirSave);
    }
    std::vector<kernel::Clock::WallTime> saves;
    for (int i = 0; i < 10; ++i) saves.push_back(c.ourFirstSave + std::chrono::minutes(i));
    const std::vector<fs::path> written = saveAt(file, saves);
    // Each save pushed one of theirs out; after ten only ours are left.
    std::vector<std::string> ours;
    for (const auto& path : written) ours.push_back(path.filename().string());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(backupsIn(folder.path()), ours);
  }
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
