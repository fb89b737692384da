#pragma once
// Structural checks the reader lets through: repeated names, contradictory flags, choice
// variables without a catalog and references to catalogs that do not exist. Returns reports;
// never throws. Its own texts are in English.
#include <filesystem>
#include <optional>
#include <string>

#include "core/domain/study.h"
#include "core/storage/sarvel_workbook_inspection.h"
#include "core/storage/sarvel_workbook_validation_report.h"

namespace sarvel::storage {

class SarvelWorkbookValidator {
 public:
  // `loadError` is the message of a failed read of the workbook, reported as the first error.
  static SarvelWorkbookValidationReport validate(const domain::Study& study, const std::filesystem::path& workbook,
                                                 const std::optional<std::string>& loadError = std::nullopt);
  // Whether validating a workbook file builds its subjects' values. Nothing in the report
  // depends on them (subjects are counted either way); a caller that keeps no study skips them.
  enum class SubjectValues { read, skip };
  // Reads the workbook; a read error becomes the report's only error, with zero counts.
  static SarvelWorkbookValidationReport validate(const std::filesystem::path& workbook,
                                                 SubjectValues values = SubjectValues::read);
  static SarvelWorkbookInspection inspect(const std::filesystem::path& workbook);
  // As inspect, leaving the study it read in `loaded` (untouched when the read failed), for a
  // caller that would rather keep it than pay for freeing it now.
  static SarvelWorkbookInspection inspect(const std::filesystem::path& workbook, std::optional<domain::Study>& loaded);

  // The location as the report names it: absolute, without "." or ".." segments.
  static std::string standardizedPath(const std::filesystem::path& workbook);
};

}  // namespace sarvel::storage
