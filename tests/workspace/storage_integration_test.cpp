// The checkpoint repository over the real workbook storage.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/storage/stable_workbook_digest.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/storage_workbook_services.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using kernel::Text;

// Builds a one-subject study whose only variable, "sexo", is a radio field taking its choices from
// catalog "SEXO". When withCatalog is false no catalog is added, so the reference dangles and
// validation reports it.
domain::Study studyWithCatalog(bool withCatalog) {
  domain::VariableDef sexo;
  sexo.variableName = "sexo";
  sexo.domain = "Demo";
  sexo.fieldLabel = "Sexo";
  sexo.fieldType = domain::FieldType::radio;
  sexo.choicesCatalog = Text("SEXO");
  std::vector<domain::Catalog> catalogs;
  if (withCatalog) catalogs.push_back(domain::Catalog{"SEXO", {"H", "M"}});
  return domain::Study(kernel::Uuid::random(), "estudio", {sexo}, catalogs, domain::Timepoint::standard(),
                       {domain::Subject(domain::RecordID(Text("DEMO-001")), {}, {})});
}

TEST(StorageIntegration, CheckpointAndRecoverRealWorkbooks) {
  kernel::ScratchDirectory temp("sarvel-storage-ws");
  const fs::path workbook = temp.path() / "estudio.xlsx";
  const StorageWorkbookServices services;
  storage::XLSXCreator::create(studyWithCatalog(true), workbook, "record_id");
  const SarvelGitWorkspace ws(workbook, services);
  // prepare returns an optional commit; it is kept so it can be compared with the commit recover
  // restores later.
  const auto first = ws.prepare(workbook, "sarvel: initial workbook checkpoint");
  ASSERT_TRUE(first.has_value());
  // The manifest's fingerprint must equal a digest computed straight from the workbook, which ties
  // the checkpoint to these bytes.
  EXPECT_EQ(ws.readManifest()->workbookFingerprint, storage::StableWorkbookDigest::fingerprint(workbook));

  // A workbook with a choice variable whose catalog is gone does not validate.
  const fs::path broken = temp.path() / "broken.xlsx";
  storage::XLSXCreator::create(studyWithCatalog(false), broken, "record_id");
  // Overwriting keeps the same tracked path, so the next checkpoint sees the broken contents as
  // the workbook.
  fs::copy_file(broken, workbook, fs::copy_options::overwrite_existing);
  try {
    ws.checkpoint(workbook, "sarvel: save workbook");
    FAIL() << "checkpointed an invalid workbook";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Variable 'sexo' references missing catalog 'SEXO'.");
  }
  // Committed behind the validator's back, as a history made by other means could hold it.
  gitOutput(temp.path(), {"add", "estudio.xlsx"});
  // Inline identity lets this commit succeed without a configured git user.
  gitOutput(temp.path(), {"-c", "user.name=x", "-c", "user.email=x@x", "commit", "-q", "-m", "sarvel: outside"});

  // Recovery must pass over the invalid head commit and land on the first checkpoint, setting the
  // broken bytes aside in a quarantine file.
  const auto result = ws.recover(workbook, false);
  EXPECT_EQ(result.recoveredCommit, first);
  // One catalog read back shows the restored file is the valid workbook.
  EXPECT_EQ(storage::XLSXRepository::loadStudySync(workbook).catalogs().size(), 1u);
  EXPECT_EQ(kernel::readFile(*result.quarantinePath), kernel::readFile(broken));
}

}  // namespace
}  // namespace sarvel::workspace
