#include "core/workspace/storage_workbook_services.h"

#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/stable_workbook_digest.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"

namespace sarvel::workspace {

namespace {
WorkbookCheck check(const storage::SarvelWorkbookValidationReport& report) {
  WorkbookCheck out;
  for (const auto& e : report.errors) out.errors.push_back(e.str());
  for (const auto& w : report.warnings) out.warnings.push_back(w.str());
  return out;
}
}  // namespace

WorkbookCheck StorageWorkbookServices::validateWorkbook(const std::filesystem::path& workbook) const {
  return check(storage::SarvelWorkbookValidator::validate(workbook));
}

WorkbookCheck StorageWorkbookServices::validateStudy(const domain::Study& study,
                                                     const std::filesystem::path& workbook) const {
  return check(storage::SarvelWorkbookValidator::validate(study, workbook));
}

domain::Study StorageWorkbookServices::loadStudy(const std::filesystem::path& workbook) const {
  return storage::XLSXRepository::loadStudySync(workbook);
}

std::filesystem::path StorageWorkbookServices::writeInPlace(const domain::Study& study,
                                                            const std::filesystem::path& workbook) const {
  return storage::XLSXWriter::writeInPlace(study, workbook);
}

std::array<uint8_t, 32> StorageWorkbookServices::digest(std::string_view bytes) const {
  storage::StableWorkbookDigest digest;
  digest.update(bytes);
  return digest.finalize();
}

}  // namespace sarvel::workspace
