#pragma once
// A study folder holding a real workbook written by the storage, with the patch service over
// it and TMPDIR pointed inside the scratch folder: for tests that judge patches by what the
// workbook reads back as.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/domain/study.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_creator.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace::testing {

// A variable as the workbook's dictionary holds one: recorded at baseline only unless it is
// longitudinal.
inline domain::VariableDef variable(const std::string& name, domain::FieldType type, bool longitudinal = false) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = "Demo";
  v.fieldLabel = name;
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = !longitudinal;
  return v;
}

class RealWorkbookFolderTest : public ::testing::Test {
 protected:
  explicit RealWorkbookFolderTest(const char* scratchName) : temp(scratchName) {}

  // The study the workbook holds when each test starts.
  virtual domain::Study startingStudy() const = 0;

  void SetUp() override {
    fs::create_directories(folder);
    storage::XLSXCreator::create(startingStudy(), workbook, "record_id");
  }

  kernel::ScratchDirectory temp;
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path patchFile = temp.path() / "patch.json";
  fs::path tmpdir = temp.path() / "tmp";
  StorageWorkbookServices services;
  SarvelWorkbookPatchService service{services};
  ScopedTmpdir scopedTmpdir{tmpdir};
};

}  // namespace sarvel::workspace::testing
