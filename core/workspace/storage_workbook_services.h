#pragma once
// The workbook storage behind the checkpoint repository and the patch service: the workbook
// reader, the save in place, the structural validator and the workbook digest.
#include "core/workspace/workbook_services.h"

namespace sarvel::workspace {

class StorageWorkbookServices final : public WorkbookServices {
 public:
  WorkbookCheck validateWorkbook(const std::filesystem::path& workbook) const override;
  WorkbookCheck validateStudy(const domain::Study& study, const std::filesystem::path& workbook) const override;
  LoadedStudy loadStudy(const std::filesystem::path& workbook) const override;
  std::filesystem::path writeInPlace(const domain::Study& study, const std::filesystem::path& workbook,
                                     const WriteChecks& checks = {}) const override;
  void refuseWrite(const domain::Study& study, const std::filesystem::path& workbook,
                   const WriteChecks& checks = {}) const override;
  domain::Study readBack(const domain::Study& study, const domain::Study& basis) const override;
  void writeCopy(const domain::Study& study, const std::filesystem::path& workbook,
                 const std::filesystem::path& destination) const override;
  std::array<uint8_t, 32> digestFile(const std::filesystem::path& workbook) const override;
};

}  // namespace sarvel::workspace
