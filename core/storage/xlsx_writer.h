#pragma once
// Saving a study back into the workbook it came from: a backup copy beside the workbook, a
// new package in which the three managed sheets are regenerated and every other entry keeps
// its bytes and its place, and an atomic replace.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/clock.h"
#include "core/kernel/files.h"

namespace sarvel::storage {

class WriterError : public std::runtime_error {
 public:
  enum class Kind {
    cannotReadSource,
    cannotCreateDestination,
    missingSheet,
    malformedWorkbook,
    missingPatientsSheet,
    readOnlyWorkbook,
    unreadData,
    duplicateVariable
  };

  static WriterError cannotReadSource(const std::string& fileName);
  static WriterError cannotCreateDestination(const std::string& fileName);
  static WriterError missingSheet(const std::string& sheet);
  static WriterError malformedWorkbook(const std::string& detail);
  static WriterError missingPatientsSheet();
  static WriterError readOnlyWorkbook(const std::string& fileName);
  // The workbook holds cells that the study does not carry; one message per sheet.
  static WriterError unreadData(const std::vector<std::string>& sheetMessages);
  // The dictionary names variables more than once: "Duplicate variable 'peso'." per name
  // (validation's own words), joined by a space.
  static WriterError duplicateVariables(const std::vector<kernel::Text>& names);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  friend bool operator==(const WriterError& a, const WriterError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_;
  }

 private:
  WriterError(Kind kind, std::string detail, const std::string& message)
      : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// What a caller adds to a save in place.
struct SaveChecks {
  // Sees the new package once it is complete and before it replaces the workbook; whatever it
  // throws stops the save with the workbook unchanged.
  std::function<void(const std::filesystem::path& written)> verify;
  // The workbook's stamp when a read of it found every cell reaching the study
  // (WorkbookReader::Read with no unread data): while the workbook keeps that stamp, the save
  // does not read it for unread cells again.
  std::optional<kernel::FileStamp> readWithoutUnreadCells;
};

class XLSXWriter {
 public:
  // Backup copies of one workbook kept beside it; each save removes older ones.
  static constexpr std::size_t kKeptBackups = 10;

  // Writes the new package beside the workbook, copies the workbook to a new backup beside
  // it, and swaps the package in. Returns the backup's location, a file that exists. Whatever
  // fails, the workbook is unchanged, and a save refused or failed before the swap leaves no
  // backup. A read-only workbook, one whose managed sheets hold cells that the study does not
  // carry (WorkbookReader::Read::unreadData), and one that other programs read another way or
  // that is Strict Office Open XML (the reader's XlsxAmbiguityError, StrictPackageError) are
  // refused before anything is written, and
  // so is a study whose dictionary names a variable twice (its patients sheet would have two
  // columns under one header, which no read takes back) and one whose patients sheet would not
  // read back (SheetRenderError). After the swap, this workbook's backups beyond the
  // kKeptBackups most recently written are removed; the one just written always stays.
  //
  // Does not take the workbook's lock: the caller must hold storage::WorkbookLock for the
  // workbook around the save (and the checkpoint that follows it). Under that lock, hidden
  // temporary files that a killed save left beside the workbook are removed first.
  static std::filesystem::path writeInPlace(const domain::Study& study, const std::filesystem::path& workbook,
                                            const kernel::Clock& clock = kernel::SystemClock::shared(),
                                            const SaveChecks& checks = {});
  // Throws what writeInPlace would refuse the save for before writing anything, and writes
  // nothing: the checks above, the patients sheet's included.
  static void refuseUnwritable(const domain::Study& study, const std::filesystem::path& workbook,
                               const SaveChecks& checks = {});

  // Writes at `destination` a package made of `source`'s entries, in their order, with the
  // managed sheets regenerated from the study, what they leave behind in the rest of the
  // package taken out or emptied (SaveCleanup), and the workbook part asking spreadsheet
  // programs to compute every formula when they open it (FullCalculationOnLoad); every entry is
  // stored.
  static void write(const domain::Study& study, const std::filesystem::path& source,
                    const std::filesystem::path& destination,
                    const kernel::Clock& clock = kernel::SystemClock::shared());

  // The backup location for the clock's current local time (the disk is not touched):
  // "<name without its last extension>.bak.<yyyy-MM-dd_HH-mm-ss>.xlsx" in the workbook's
  // folder; a macro-enabled workbook's or a template's backup keeps its extension (".xlsm",
  // ".xltx", ".xltm", in lower case) in place of ".xlsx". When
  // `attempt` is above 1 the stamp gets "-<attempt>", for a name that is already taken.
  static std::filesystem::path backupURL(const std::filesystem::path& workbook, const kernel::Clock& clock,
                                         int attempt = 1);

 private:
  // The workbook's content copied to a new backup name (never over a taken one; within one
  // second its suffix is above every one already taken), with the workbook's mode, modified
  // at the clock's reading, synced. Throws kernel::FileError.
  static std::filesystem::path makeBackupCopy(const std::filesystem::path& workbook, const kernel::Clock& clock);
  // Removes, among the regular files beside the workbook whose names match its backup
  // pattern exactly, all but the `keep` most recently written, `justWritten` counting as one
  // of them and never removed; failures are ignored.
  static void pruneBackups(const std::filesystem::path& workbook, std::size_t keep,
                           const std::filesystem::path& justWritten);
  // The refusals that need no rendering; returns the workbook a link resolves to.
  static std::filesystem::path refuseBeforeWriting(const domain::Study& study, const std::filesystem::path& workbook,
                                                   const SaveChecks& checks);
  static void refuseReadOnly(const std::filesystem::path& workbook);
  static void refuseUnreadData(const std::filesystem::path& workbook);
  static void refuseDuplicateVariables(const domain::Study& study);
};

}  // namespace sarvel::storage
