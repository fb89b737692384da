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
  // Reads the workbook; a read error becomes the report's only error, with zero counts. A
  // workbook that reads reports first what a save of it would refuse, in the save's words: cells
  // the study does not carry, a managed sheet it lacks (CATALOGOS, PACIENTES_WIDE). Nothing
  // in a report depends on the subjects' values, so the subjects are counted, not built
  // (WorkbookReader::readWithoutSubjectsSync): a workbook file is validated in little more
  // than the time it takes to parse it.
  static SarvelWorkbookValidationReport validate(const std::filesystem::path& workbook);
  static SarvelWorkbookInspection inspect(const std::filesystem::path& workbook);

  // The location as the report names it: absolute, without "." or ".." segments.
  static std::string standardizedPath(const std::filesystem::path& workbook);
};

}  // namespace sarvel::storage
