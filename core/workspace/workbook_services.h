#pragma once
// What the checkpoint repository and the patch service need of the workbook storage, behind one
// small interface so that the git side can be exercised on tiny files and the storage can be
// swapped for the real reader, writer and validator.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/files.h"

namespace sarvel::workspace {

// The outcome of validating a workbook or a study: valid when there are no errors.
struct WorkbookCheck {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool isValid() const { return errors.empty(); }
};

class WorkbookServices {
 public:
  virtual ~WorkbookServices() = default;

  // Reads the workbook and validates the study in it; a read failure is the only error of the
  // result. Never throws.
  virtual WorkbookCheck validateWorkbook(const std::filesystem::path& workbook) const = 0;
  // Validates a study meant for `workbook`. Never throws.
  virtual WorkbookCheck validateStudy(const domain::Study& study, const std::filesystem::path& workbook) const = 0;
  struct LoadedStudy {
    domain::Study study;
    // The workbook's stamp as it was read, when it did not change during the read.
    std::optional<kernel::FileStamp> stamp;
  };
  // The study held by the workbook; throws the reader's errors, and refuses a workbook whose
  // managed sheets hold cells the study does not carry (a save would drop them).
  virtual LoadedStudy loadStudy(const std::filesystem::path& workbook) const = 0;

  struct WriteChecks {
    // Sees the new package once it is written and before it replaces the workbook; throwing
    // stops the save with the workbook unchanged.
    std::function<void(const std::filesystem::path& written)> verify;
    // LoadedStudy::stamp of the workbook: while it holds, the save need not look for cells
    // that a save would drop again (loadStudy refused those).
    std::optional<kernel::FileStamp> loadedStamp;
  };
  // Writes the study into the existing workbook after copying it to a backup beside it;
  // returns the backup's location. Throws the writer's errors, and what `verify` throws.
  virtual std::filesystem::path writeInPlace(const domain::Study& study, const std::filesystem::path& workbook,
                                             const WriteChecks& checks = {}) const = 0;
  // Throws what writeInPlace would refuse the study and the workbook for before it writes
  // anything (`verify` aside); writes nothing.
  virtual void refuseWrite(const domain::Study& study, const std::filesystem::path& workbook,
                           const WriteChecks& checks = {}) const = 0;
  // The study that a save of `study` reads back as, checked whole against it before anything
  // is written: throws, naming it, when a name or a value would read back as something else.
  // What it returns, a save writes cell for cell again.
  // `basis` is the study read from the workbook that `study` was made from (its subjects
  // that `study` still shares read back as they are). Writes nothing.
  virtual domain::Study readBack(const domain::Study& study, const domain::Study& basis) const = 0;
  // Writes at `destination` (a new file) the package that writeInPlace would put in the
  // workbook's place, leaving the workbook alone. Throws the writer's errors.
  virtual void writeCopy(const domain::Study& study, const std::filesystem::path& workbook,
                         const std::filesystem::path& destination) const = 0;
  // The 32-byte fingerprint of a workbook file's bytes, read in chunks: memory does not grow
  // with the file. Throws kernel::FileError.
  virtual std::array<uint8_t, 32> digestFile(const std::filesystem::path& workbook) const = 0;
};

}  // namespace sarvel::workspace
