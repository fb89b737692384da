/*
 * Implements the repository by forwarding each call: loads go to WorkbookReader::loadStudySync,
 * and saves go to XLSXWriter::writeInPlace with the clock injected at construction.
 */
#include "core/storage/xlsx_repository.h"

#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"

namespace sarvel::storage {

domain::Study XLSXRepository::loadStudySync(const std::filesystem::path& file) {
  return WorkbookReader::loadStudySync(file);
}

domain::Study XLSXRepository::loadStudy(const std::filesystem::path& file) const { return loadStudySync(file); }

void XLSXRepository::saveStudy(const domain::Study& study, const std::filesystem::path& file) const {
  // Both saves run this same call, so they refuse, back up and prune alike; only whether the
  // returned backup path reaches the caller differs.
  XLSXWriter::writeInPlace(study, file, *clock_);
}

std::filesystem::path XLSXRepository::saveStudyReturningBackup(const domain::Study& study,
                                                               const std::filesystem::path& file) const {
  return XLSXWriter::writeInPlace(study, file, *clock_);
}

}  // namespace sarvel::storage
