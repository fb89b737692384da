// End-to-end runs of the built `sarvel` tool on temporary folders with real git and real
// workbooks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <future>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/study.h"
#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/storage/workbook_leftovers.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
#include "core/workspace/git_runner.h"
#include "core/workspace/process_runner.h"
#include "tests/storage/package_edits.h"
#include "tests/storage/save_test_support.h"
#include "tests/storage/workbook_files.h"

namespace sarvel::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using workspace::ProcessResult;

domain::VariableDef variable(const std::string& name, domain::FieldType type) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = "Demo";
  v.fieldLabel = name;
  v.fieldType = type;
  v.isBasalOnly = true;
  return v;
}

domain::Study demoStudy() {
  auto sexo = variable("sexo", domain::FieldType::radio);
  sexo.choicesCatalog = kernel::Text("SEXO");
  return domain::Study(kernel::Uuid::random(), "estudio", {sexo, variable("edad", domain::FieldType::numeric)},
                       {domain::Catalog{"SEXO", {"H", "M"}}}, domain::Timepoint::standard(),
                       {domain::Subject(domain::RecordID(kernel::Text("DEMO-001")),
                                        {{kernel::Text("edad"), domain::ObservationValue::numeric(40)}}, {})});
}

// The names in a folder, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CommandLineTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-cli-test"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path tmpdir = temp.path() / "tmp";

  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(tmpdir);
    storage::XLSXCreator::create(demoStudy(), workbook, "record_id");
  }

  ProcessResult sarvel(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {},
                       const std::string& pathPrefix = "") const {
    std::vector<std::string> argv = {"sarvel"};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {"PATH=" + pathPrefix + std::string(path ? path : "/usr/bin:/bin"),
                                    "HOME=" + temp.path().string(), "TMPDIR=" + tmpdir.string()};
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    return workspace::runProcess(SARVEL_CLI_BINARY, argv, env, folder);
  }
  static json parsed(const ProcessResult& r) {
    const json j = json::parse(r.output);
    // Sorted keys, two-space indentation, one line feed at the end.
    EXPECT_EQ(r.output, j.dump(2) + "\n");
    return j;
  }
  std::vector<std::string> commits() const {
    const ProcessResult r = workspace::GitRunner().run(
        {"--git-dir", (folder / ".sarvel/git").string(), "log", "--format=%s"}, folder);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (r.status == 0 && start < r.output.size()) {
      const std::size_t end = r.output.find('\n', start);
      out.push_back(r.output.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // The workbook back to `bytes`, with a history of one checkpoint of it.
  void startOver(const std::string& bytes) const {
    fs::remove_all(folder / ".sarvel");
    kernel::writeFileAtomically(workbook, bytes);
    ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  }
  // A folder holding a git that does `action` when asked for `subcommand` and is the real git
  // otherwise, to put first on the tool's PATH.
  fs::path gitStandIn(const std::string& subcommand, const std::string& action) const {
    const fs::path bin = temp.path() / "bin";
    fs::create_directories(bin);
    kernel::writeFileAtomically(bin / "git", "#!/bin/sh\ncase \" $* \" in *' " + subcommand + " '*) " + action +
                                                 ";; esac\nexec '" + workspace::GitRunner().gitExecutable()->string() +
                                                 "' \"$@\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    return bin;
  }
  fs::path writePatch(const std::string& text) const {
    const fs::path file = folder / "patch.json";
    kernel::writeFileAtomically(file, text);
    return file;
  }
};

TEST_F(CommandLineTest, UsageHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* inOutput;  // expected on standard output, or null
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "0.10.0"},
      {{"--help"}, 0, "recover"},
      {{"checkpoint", "--help"}, 0, "--message"},
      {{"schema", "patch", "apply", "--help"}, 0, "--message"},
      {{}, 2, nullptr},
      {{"frobnicate"}, 2, nullptr},
      {{"checkpoint", "estudio.xlsx"}, 2, nullptr},
      {{"inspect", "estudio.xlsx"}, 2, nullptr},
      {{"schema", "patch", "validate", "estudio.xlsx"}, 2, nullptr},
      {{"recover", "estudio.xlsx", "--dry-rn"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    const ProcessResult r = sarvel(c.args);
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0] + " ...");
    EXPECT_EQ(r.status, c.status) << r.errorOutput;
    if (c.inOutput) {
      EXPECT_NE(r.output.find(c.inOutput), std::string::npos) << r.output;
    }
    if (c.status == 2) {
      EXPECT_FALSE(r.errorOutput.empty());
    }
  }
  EXPECT_EQ(sarvel({"--version"}).output, "0.10.0\n");
}

TEST_F(CommandLineTest, InspectAndValidate) {
  ProcessResult r = sarvel({"inspect", workbook.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  json j = parsed(r);
  EXPECT_EQ(j["variables"], json({"sexo", "edad"}));
  EXPECT_EQ(j["catalogs"], json({"SEXO"}));
  EXPECT_EQ(j["report"]["subjectCount"], 1);

  r = sarvel({"validate", "estudio.xlsx", "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(parsed(r)["errors"], json::array());
  r = sarvel({"validate", "estudio.xlsx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("valid: ", 0), 0u) << r.output;

  kernel::writeFileAtomically(folder / "roto.xlsx", "not a workbook");
  r = sarvel({"validate", "roto.xlsx", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(parsed(r)["errors"].size(), 1u);
  r = sarvel({"validate", "roto.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("error: "), std::string::npos);
}

TEST_F(CommandLineTest, CheckpointThenPatchThenRecover) {
  ProcessResult r = sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first", "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  const std::string first = parsed(r)["checkpoint"];
  EXPECT_EQ(commits(), (std::vector<std::string>{"sarvel: update checkpoint manifest", "sarvel: first"}));
  EXPECT_FALSE(fs::exists(folder / ".git"));

  // The guidance's sample patch, validated and then applied.
  const std::string sample = (fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json").string();
  r = sarvel({"schema", "patch", "validate", "estudio.xlsx", sample, "--json"});
  ASSERT_EQ(r.status, 0) << r.output << r.errorOutput;
  json report = parsed(r);
  EXPECT_EQ(report["isValid"], true);
  EXPECT_EQ(report["operationCount"], 3);
  EXPECT_EQ(report.size(), 9u);

  r = sarvel({"schema", "patch", "apply", "estudio.xlsx", sample, "--message", "sarvel: add new_variable", "--json"});
  ASSERT_EQ(r.status, 0) << r.output << r.errorOutput;
  const json applied = parsed(r);
  EXPECT_FALSE(applied.contains("preflightCheckpoint"));
  ASSERT_TRUE(applied.contains("backupPath"));
  EXPECT_TRUE(fs::exists(applied["backupPath"].get<std::string>()));
  EXPECT_EQ(applied["report"]["resultingVariableCount"], 3);
  const domain::Study patched = storage::WorkbookReader::loadStudySync(workbook);
  ASSERT_NE(patched.variable("new_variable"), nullptr);
  EXPECT_EQ(*patched.subjects()[0].observation("new_variable", std::nullopt),
            domain::ObservationValue::text(kernel::Text("example")));
  EXPECT_EQ(commits().size(), 4u);
  EXPECT_TRUE(fs::is_empty(tmpdir));

  // Damage the workbook: a dry run names the last checkpoint and changes nothing.
  kernel::writeFileAtomically(workbook, "damaged");
  r = sarvel({"recover", "estudio.xlsx", "--dry-run", "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  const json dry = parsed(r);
  EXPECT_EQ(dry.size(), 3u);
  EXPECT_EQ(dry["recoveredCommit"], applied["postApplyCheckpoint"]);
  EXPECT_EQ(kernel::readFile(workbook), "damaged");

  r = sarvel({"recover", "estudio.xlsx", "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  const json recovered = parsed(r);
  EXPECT_EQ(kernel::readFile(recovered["quarantinePath"].get<std::string>()), "damaged");
  EXPECT_NE(storage::WorkbookReader::loadStudySync(workbook).variable("new_variable"), nullptr);
  EXPECT_EQ(commits()[1], "sarvel: recover valid workbook checkpoint");
  EXPECT_NE(first, recovered["recoveryCommit"]);
}

// A patch whose save drops what a researcher put on the patients sheet says what and how many,
// once, on standard error: the JSON on standard output stays the report alone.
TEST_F(CommandLineTest, APatchSaysWhatItsSaveDroppedFromTheManagedSheets) {
  fs::remove(workbook);
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "save" / "features_libreoffice.xlsx", workbook);
  ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  const std::string before = kernel::readFile(workbook);
  const auto patchTo = [&](const char* record, double peso) {
    return writePatch(R"({"operations": [{"op": "setObservation", "recordID": ")" + std::string(record) +
                      R"(", "variable": "peso", "value": {"kind": "numeric", "number": )" + std::to_string(peso) +
                      "}}]}")
        .string();
  };

  // Refused before anything is written: nothing was dropped, nothing is said.
  ProcessResult r =
      sarvel({"schema", "patch", "apply", "estudio.xlsx", patchTo("P999", 70), "--message", "sarvel: peso", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errorOutput.find("note:"), std::string::npos) << r.errorOutput;
  EXPECT_EQ(kernel::readFile(workbook), before);

  r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patchTo("P002", 67), "--message", "sarvel: peso", "--json"});
  ASSERT_EQ(r.status, 0) << r.output << r.errorOutput;
  EXPECT_TRUE(parsed(r).contains("backupPath"));
  EXPECT_EQ(r.errorOutput,
            "note: the save dropped from PACIENTES_WIDE what Sarvel does not keep there: 3 formulas (their values "
            "stay), 1 note, 1 hyperlink, 1 chart, 1 table, 1 data-validation rule, 1 conditional format and the frozen "
            "panes; the backup holds the sheet as it was\n");

  // The next patch finds nothing left to drop.
  r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patchTo("P002", 68), "--message", "sarvel: peso"});
  ASSERT_EQ(r.status, 0) << r.output << r.errorOutput;
  EXPECT_EQ(r.errorOutput, "");
}

// A table the save drops that a kept sheet's formula and a defined name still name: the tool
// says which, after what was dropped. The kept formula stays as it was, and the workbook asks
// spreadsheet programs to compute every formula when they open it.
TEST_F(CommandLineTest, APatchSaysWhatStillNamesATableItsSaveDropped) {
  fs::remove(workbook);
  const std::string resumen = storage::testing::writeFeaturesNamingTheirTable(workbook);
  const fs::path patch = writePatch(
      R"({"operations": [{"op": "setObservation", "recordID": "P002", "variable": "peso", "value": )"
      R"({"kind": "numeric", "number": 67}}]})");

  const ProcessResult r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: peso"});

  ASSERT_EQ(r.status, 0) << r.output << r.errorOutput;
  EXPECT_EQ(r.errorOutput,
            "note: the save dropped from PACIENTES_WIDE what Sarvel does not keep there: 3 formulas (their values "
            "stay), 1 note, 1 hyperlink, 1 chart, 1 table, 1 data-validation rule, 1 conditional format and the frozen "
            "panes; the backup holds the sheet as it was\n"
            "note: the save dropped table Pacientes of PACIENTES_WIDE, which 1 formula on RESUMEN and the defined name "
            "PesoTotal still name: they now name nothing (formulas show an error, Err:508 in LibreOffice)\n");
  std::map<std::string, std::string> saved;
  for (const auto& entry : storage::testing::entriesOf(workbook)) saved[entry.path] = entry.content;
  EXPECT_EQ(saved["xl/worksheets/sheet4.xml"], resumen);  // RESUMEN
  EXPECT_NE(saved["xl/workbook.xml"].find(R"(<calcPr fullCalcOnLoad="1" iterateCount="100")"), std::string::npos)
      << saved["xl/workbook.xml"];
}

TEST_F(CommandLineTest, FailuresExitOneAndLeaveTheWorkbook) {
  const std::string before = kernel::readFile(workbook);
  // The second operation fails: nothing of the first is written.
  const fs::path patch = writePatch(
      R"({"operations":[{"op":"upsertCatalog","catalog":{"name":"YES_NO","values":["Sí","No"]}},)"
      R"({"op":"setObservation","recordID":"NOBODY","variable":"edad","value":{"kind":"numeric","number":1}}]})");
  ProcessResult r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errorOutput, "No subject found with record_id 'NOBODY'.\n");
  r = sarvel({"schema", "patch", "validate", "estudio.xlsx", patch.string(), "--json"});
  EXPECT_EQ(r.status, 1);
  const json report = parsed(r);
  EXPECT_EQ(report["errors"], json({"No subject found with record_id 'NOBODY'."}));
  EXPECT_EQ(report["resultingCatalogCount"], 0);
  // An empty message is refused before anything is written.
  r = sarvel({"schema", "patch", "apply", "estudio.xlsx", writePatch(R"({"operations":[]})").string(), "--message", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kernel::readFile(workbook), before);
  // The lock taken before the first read leaves nothing behind in a folder without history.
  EXPECT_FALSE(fs::exists(folder / ".sarvel"));
  // Without history there is nothing to recover.
  r = sarvel({"recover", "estudio.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errorOutput, "No Sarvel Git history exists for this workbook.\n");
  EXPECT_FALSE(fs::exists(folder / ".sarvel"));
  // A workbook that does not read cannot be checkpointed.
  kernel::writeFileAtomically(folder / "roto.xlsx", "not a workbook");
  r = sarvel({"checkpoint", "roto.xlsx", "--message", "sarvel: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.errorOutput.empty());
  EXPECT_TRUE(commits().empty());
}

// What validate calls valid, apply writes; what apply refuses, validate calls invalid, and the
// refusal leaves no backup and no commit, also on a workbook without history.
TEST_F(CommandLineTest, ValidateAnswersWhatApplyWillDo) {
  struct Case {
    const char* what;
    std::string patch;
    const char* error;  // a part of the refusal's message
  };
  const std::string edadBlank =
      R"({"op":"addVariable","variable":{"variableName":"edad ","domain":"Demo","fieldLabel":"Edad",)"
      R"("fieldType":"numeric","isLongitudinal":false,"isBasalOnly":true}})";
  const std::string recordIdVariable =
      R"({"op":"addVariable","variable":{"variableName":"record_id","domain":"Demo","fieldLabel":"ID",)"
      R"("fieldType":"text","isLongitudinal":false,"isBasalOnly":true}})";
  const std::vector<Case> cases = {
      {"a variable whose column header reads back as another's", R"({"operations":[)" + edadBlank + "]}",
       "tendría dos columnas con el encabezado 'edad '"},
      {"a value for the record_id variable that is not the record id",
       R"({"operations":[)" + recordIdVariable +
           R"(,{"op":"setObservation","recordID":"DEMO-001","variable":"record_id","value":{"kind":"text","value":"OTRO"}}]})",
       "La variable 'record_id' es la columna del record_id de PACIENTES_WIDE"},
  };
  const std::string before = kernel::readFile(workbook);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path patch = writePatch(c.patch);
    ProcessResult r = sarvel({"schema", "patch", "validate", "estudio.xlsx", patch.string(), "--json"});
    EXPECT_EQ(r.status, 1) << r.output;
    const json report = parsed(r);
    EXPECT_EQ(report["isValid"], false);
    ASSERT_EQ(report["errors"].size(), 1u) << report.dump();
    EXPECT_NE(report["errors"][0].get<std::string>().find(c.error), std::string::npos) << report.dump();

    r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errorOutput.find(c.error), std::string::npos) << r.errorOutput;
    EXPECT_EQ(kernel::readFile(workbook), before);
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"estudio.xlsx", "patch.json"})) << "no backup, no lock file";
    EXPECT_TRUE(commits().empty()) << "no preflight commit either";
    EXPECT_TRUE(fs::is_empty(tmpdir));
  }
}

// A patch that sets what is already stored changes nothing, and says so: no backup, no commit,
// the workbook's bytes as they were, with history and without.
TEST_F(CommandLineTest, APatchThatChangesNothingWritesNothing) {
  const fs::path patch = writePatch(
      R"({"operations":[{"op":"setObservation","recordID":"DEMO-001","variable":"edad","value":{"kind":"numeric","number":40}},)"
      R"({"op":"upsertCatalog","catalog":{"name":"SEXO","values":["H","M"]}}]})");
  const std::string before = kernel::readFile(workbook);
  for (const bool withHistory : {false, true}) {
    SCOPED_TRACE(withHistory ? "with history" : "without history");
    if (withHistory) {
      ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
    }
    const std::vector<std::string> history = commits();
    const auto stamp = kernel::fileStamp(workbook);

    if (withHistory) {
      // An apply that changes nothing does not wait for the packing its run began (of what the
      // checkpoint left loose): one that would hang is stopped at once, not at its time limit
      // (which would be said), and nothing is said of it.
      const fs::path bin = gitStandIn("pack-objects", "exec sleep 600");
      const ProcessResult hung = sarvel(
          {"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: x"}, {}, bin.string() + ":");
      ASSERT_EQ(hung.status, 0) << hung.errorOutput;
      EXPECT_NE(hung.output.find("unchanged"), std::string::npos) << hung.output;
      EXPECT_EQ(hung.errorOutput.find("note:"), std::string::npos) << hung.errorOutput;
    }

    ProcessResult r = sarvel({"schema", "patch", "validate", "estudio.xlsx", patch.string(), "--json"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(parsed(r)["isValid"], true);

    r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: x", "--json"});
    ASSERT_EQ(r.status, 0) << r.errorOutput;
    const json applied = parsed(r);
    EXPECT_EQ(applied["unchanged"], true);
    EXPECT_EQ(applied["report"]["isValid"], true);
    for (const char* key : {"backupPath", "preflightCheckpoint", "postApplyCheckpoint", "error"}) {
      EXPECT_FALSE(applied.contains(key)) << key;
    }
    r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: x"});
    ASSERT_EQ(r.status, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("\nunchanged: the patch changes nothing; nothing was written\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(kernel::readFile(workbook), before);
    EXPECT_EQ(kernel::fileStamp(workbook), stamp) << "not even rewritten with the same bytes";
    EXPECT_EQ(commits(), history);
    for (const auto& name : listing(folder)) EXPECT_EQ(name.find(".bak."), std::string::npos) << name;
  }
}

// A folder received from someone else: its hooks, filters, monitor and a fake git never run.
TEST_F(CommandLineTest, NothingPlantedInTheFolderRuns) {
  ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  const fs::path marker = temp.path() / "marker";
  const std::string script = "#!/bin/sh\necho ran >> '" + marker.string() + "'\ncat\n";
  auto plant = [&](const fs::path& file) {
    fs::create_directories(file.parent_path());
    kernel::writeFileAtomically(file, script);
    fs::permissions(file, fs::perms::owner_all);
  };
  for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "post-index-change"}) {
    plant(folder / ".sarvel/git/hooks" / hook);
    plant(folder / "hooks" / hook);
  }
  plant(folder / "run.sh");
  plant(folder / "git");
  const std::string config = kernel::readFile(folder / ".sarvel/git/config") + "[core]\n\thooksPath = " +
                             (folder / "hooks").string() + "\n\tfsmonitor = " + (folder / "run.sh").string() +
                             "\n[filter \"x\"]\n\tclean = " + (folder / "run.sh").string() +
                             "\n\tsmudge = " + (folder / "run.sh").string() + "\n\trequired = true\n";
  kernel::writeFileAtomically(folder / ".sarvel/git/config", config);
  kernel::writeFileAtomically(folder / ".gitattributes", "* filter=x\n");
  const std::vector<std::string> inherited = {"GIT_DIR=/nonexistent", "GIT_CONFIG_PARAMETERS='core.hooksPath'='" +
                                              (folder / "hooks").string() + "'"};

  const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
  ProcessResult r = sarvel({"schema", "patch", "apply", "estudio.xlsx", sample.string(), "--message", "sarvel: add"},
                           inherited, ".::");
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  kernel::writeFileAtomically(workbook, "damaged");
  r = sarvel({"recover", "estudio.xlsx"}, inherited, ".::");
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(commits().size(), 6u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CommandLineTest, ApplyWhoseCheckpointFailsSaysSo) {
  ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  // A folder at the branch lock's name is no stale lock file: it stays, and git refuses to
  // move the branch.
  fs::create_directories(folder / ".sarvel/git/refs/heads/master.lock");
  const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
  const ProcessResult r =
      sarvel({"schema", "patch", "apply", "estudio.xlsx", sample.string(), "--message", "sarvel: add", "--json"});
  EXPECT_EQ(r.status, 1);
  const json result = parsed(r);
  EXPECT_TRUE(result.contains("backupPath"));
  EXPECT_TRUE(result.contains("error"));
  EXPECT_EQ(r.errorOutput.rfind("The patch was applied but not checkpointed: ", 0), 0u) << r.errorOutput;
  EXPECT_NE(storage::WorkbookReader::loadStudySync(workbook).variable("new_variable"), nullptr);
}

// Two applies started together on one workbook: each change is kept, and each change's
// checkpoint holds that change.
TEST_F(CommandLineTest, ConcurrentAppliesKeepBothChangesEachInItsOwnCheckpoint) {
  ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string a = "A" + std::to_string(round);
    const std::string b = "B" + std::to_string(round);
    const auto catalogPatch = [&](const std::string& name) {
      const fs::path file = folder / (name + ".json");
      kernel::writeFileAtomically(
          file, R"({"operations":[{"op":"upsertCatalog","catalog":{"name":")" + name + R"(","values":["x"]}}]})");
      return file.string();
    };
    const std::string patchA = catalogPatch(a);
    const std::string patchB = catalogPatch(b);
    auto runA = std::async(std::launch::async, [&] {
      return sarvel({"schema", "patch", "apply", "estudio.xlsx", patchA, "--message", "sarvel: apply " + a, "--json"});
    });
    auto runB = std::async(std::launch::async, [&] {
      return sarvel({"schema", "patch", "apply", "estudio.xlsx", patchB, "--message", "sarvel: apply " + b, "--json"});
    });
    const ProcessResult ra = runA.get();
    const ProcessResult rb = runB.get();
    ASSERT_EQ(ra.status, 0) << ra.errorOutput;
    ASSERT_EQ(rb.status, 0) << rb.errorOutput;

    const domain::Study now = storage::WorkbookReader::loadStudySync(workbook);
    const auto hasCatalog = [](const domain::Study& study, const std::string& name) {
      for (const auto& c : study.catalogs()) {
        if (c.name == kernel::Text(name)) return true;
      }
      return false;
    };
    EXPECT_TRUE(hasCatalog(now, a));
    EXPECT_TRUE(hasCatalog(now, b));
    for (const auto& [result, name] : {std::pair{&ra, a}, std::pair{&rb, b}}) {
      const std::string commit = parsed(*result)["postApplyCheckpoint"];
      const ProcessResult shown = workspace::GitRunner().run(
          {"--git-dir", (folder / ".sarvel/git").string(), "show", commit + ":estudio.xlsx"}, folder);
      ASSERT_EQ(shown.status, 0);
      const fs::path copy = temp.path() / ("at-" + commit + ".xlsx");
      kernel::writeFileAtomically(copy, shown.output);
      EXPECT_TRUE(hasCatalog(storage::WorkbookReader::loadStudySync(copy), name)) << "commit " << commit;
    }
  }
}

// A writer that finds the workbook's lock taken waits for it instead of failing or writing.
TEST_F(CommandLineTest, AWriterWaitsWhileAnotherHoldsTheWorkbook) {
  auto held = storage::WorkbookLock::acquire(workbook);
  auto run = std::async(std::launch::async,
                        [&] { return sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: waited"}); });
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(folder / ".sarvel/git"));
  held.release();
  const ProcessResult r = run.get();
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(commits().size(), 2u);
}

// The git a run starts is in a process group of its own, which the terminal's signals do not
// reach: ended by one of them, or killed outright, the tool ends that git too and what that git
// started, and the workbook is free for the next command at once.
TEST_F(CommandLineTest, ATerminatedRunEndsTheGitItStarted) {
  const fs::path bin = temp.path() / "bin";
  const fs::path started = temp.path() / "git.pid";
  fs::create_directories(bin);
  // Answers the availability check, then stays (as its own process, with a process of its own
  // as git's packing does) in whatever it is asked.
  kernel::writeFileAtomically(bin / "git", "#!/bin/sh\ncase \" $* \" in *' --version '*) exec '" +
                                               workspace::GitRunner().gitExecutable()->string() +
                                               "' \"$@\";; esac\nsleep 120 &\necho $$ $! > '" + started.string() +
                                               ".tmp'\nmv '" + started.string() + ".tmp' '" + started.string() +
                                               "'\nexec sleep 120\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  const std::string path = "PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  const std::string home = "HOME=" + temp.path().string();
  char* env[] = {const_cast<char*>(path.c_str()), const_cast<char*>(home.c_str()), nullptr};
  char* argv[] = {const_cast<char*>("sarvel"), const_cast<char*>("checkpoint"), const_cast<char*>("estudio.xlsx"),
                  const_cast<char*>("--message"), const_cast<char*>("sarvel: x"), nullptr};
  const auto gone = [](pid_t pid) {
    // Ended: waited for by whoever took it over, or left for them to wait for.
    std::string stat;
    try {
      stat = kernel::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return true;
    }
    return stat.find(") Z ") != std::string::npos;
  };
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    fs::remove(started);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t tool = 0;
    ASSERT_EQ(posix_spawn(&tool, SARVEL_CLI_BINARY, &actions, &attributes, argv, env), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(started));
    std::istringstream pids(kernel::readFile(started));
    pid_t git = 0;
    pid_t packing = 0;
    pids >> git >> packing;
    ::kill(tool, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(gone(git) && gone(packing)) && std::chrono::steady_clock::now() < waitUntil) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NO_THROW(storage::WorkbookLock::acquire(workbook, std::chrono::seconds(2)));
    for (const pid_t pid : {git, packing}) {
      if (!gone(pid)) {
        ADD_FAILURE() << (pid == git ? "git " : "what git started ") << pid << " still runs";
        ::kill(pid, SIGKILL);
      }
    }
  }
}

// A run killed after the patched workbook replaced the file and before the branch moved leaves
// the file newer than the history: the next command that touches the history checkpoints it
// first, and the manifest never names a commit the branch does not hold.
TEST_F(CommandLineTest, AKillBeforeTheBranchMovesIsCaughtUpByTheNextCommand) {
  // The git asked to move the branch ends the tool that asked, as a kill at that moment would.
  const fs::path bin = gitStandIn("update-ref", "kill -9 $PPID; exit 1");
  const auto git = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--git-dir", (folder / ".sarvel/git").string()};
    all.insert(all.end(), args.begin(), args.end());
    return workspace::GitRunner().run(all, folder);
  };
  // Whether the manifest names no checkpoint, or one the branch holds.
  const auto manifestTellsTheTruth = [&] {
    const json manifest = json::parse(kernel::readFile(folder / ".sarvel/manifest.json"));
    if (!manifest.contains("lastCheckpoint")) return true;
    const ProcessResult full = git({"rev-parse", "--verify", "--quiet", manifest["lastCheckpoint"].get<std::string>()});
    return full.status == 0 && git({"merge-base", "--is-ancestor", full.output.substr(0, 40), "refs/heads/master"}).status == 0;
  };
  const struct {
    const char* name;
    std::vector<std::string> next;
    const char* catchUp;  // the message of the commit that records the killed run's workbook
  } cases[] = {
      {"schema patch apply", {"schema", "patch", "apply", "estudio.xlsx", "second.json", "--message", "sarvel: second"},
       "sarvel: preflight before schema patch"},
      {"checkpoint", {"checkpoint", "estudio.xlsx", "--message", "sarvel: by hand"}, "sarvel: by hand"},
      {"recover", {"recover", "estudio.xlsx"}, "sarvel: initial workbook checkpoint"},
  };
  kernel::writeFileAtomically(folder / "first.json", R"({"operations":[{"op":"upsertCatalog","catalog":{"name":"A","values":["x"]}}]})");
  kernel::writeFileAtomically(folder / "second.json", R"({"operations":[{"op":"upsertCatalog","catalog":{"name":"B","values":["y"]}}]})");
  const std::string original = kernel::readFile(workbook);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(startOver(original));
    const ProcessResult killed =
        sarvel({"schema", "patch", "apply", "estudio.xlsx", "first.json", "--message", "sarvel: first patch"}, {},
               bin.string() + ":");
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.combinedText();
    const std::string patched = kernel::readFile(workbook);
    ASSERT_NE(patched, original);
    EXPECT_TRUE(manifestTellsTheTruth()) << kernel::readFile(folder / ".sarvel/manifest.json");

    // A dry run says what recover does then, keeping the workbook, rather than name the older
    // version the branch still ends at, and moves nothing.
    const std::string branch = git({"rev-parse", "refs/heads/master"}).output;
    const ProcessResult dry = sarvel({"recover", "estudio.xlsx", "--dry-run", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.combinedText();
    EXPECT_TRUE(parsed(dry).value("keepsWorkbookAsItStands", false)) << dry.output;
    EXPECT_FALSE(parsed(dry).contains("recoveredCommit")) << dry.output;
    EXPECT_EQ(git({"rev-parse", "refs/heads/master"}).output, branch);
    EXPECT_EQ(kernel::readFile(workbook), patched);

    const ProcessResult next = sarvel(c.next);
    ASSERT_EQ(next.status, 0) << next.combinedText();
    // The killed run's workbook is in the history, recorded before the next command's own work.
    kernel::writeFileAtomically(temp.path() / "patched.xlsx", patched);
    const std::string patchedBlob = git({"hash-object", "--", (temp.path() / "patched.xlsx").string()}).output.substr(0, 40);
    const ProcessResult recording = git({"log", "--format=%s", "--find-object=" + patchedBlob, "refs/heads/master"});
    EXPECT_NE(recording.output.find(c.catchUp), std::string::npos) << recording.combinedText();
    EXPECT_TRUE(manifestTellsTheTruth()) << kernel::readFile(folder / ".sarvel/manifest.json");
    // The workbook on disk is what the branch holds.
    EXPECT_EQ(git({"cat-file", "blob", "refs/heads/master:estudio.xlsx"}).output, kernel::readFile(workbook));
  }
}

// What a power loss leaves of the files the history wrote last (emptied or cut): recover finds
// the newest version that reads back whole, and keeps the workbook that validates; the next
// apply goes on from the newest commit that reads back and says so once; packing goes on, and
// every version that still read after the loss stays in the history.
TEST_F(CommandLineTest, WhatAPowerLossLeavesOfTheHistoryNeverStopsItsCommands) {
  const auto git = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--git-dir", (folder / ".sarvel/git").string()};
    all.insert(all.end(), args.begin(), args.end());
    return workspace::GitRunner().run(all, folder);
  };
  const auto objectFile = [&](const std::string& rev) {
    const std::string id = git({"rev-parse", rev}).output.substr(0, 40);
    return folder / ".sarvel/git/objects" / id.substr(0, 2) / id.substr(2);
  };
  const auto cut = [](const fs::path& file, std::uintmax_t keep) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::resize_file(file, keep);
  };
  const auto empty = [&](const fs::path& file) { cut(file, 0); };
  const auto apply = [&](int n) {
    const fs::path patch = writePatch(R"({"operations":[{"op":"setObservation","recordID":"DEMO-001","variable":"edad",)"
                                      R"("value":{"kind":"numeric","number":)" + std::to_string(50 + n) + "}}]}");
    return sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: edad"});
  };
  const std::string note = "did not read back whole";
  const struct {
    const char* name;
    std::function<void()> plant;
    bool said;  // the next apply says the history was mended
  } cases[] = {
      {"an empty newest commit", [&] { empty(objectFile("refs/heads/master")); }, true},
      {"an empty branch", [&] { empty(folder / ".sarvel/git/refs/heads/master"); }, true},
      {"packed-refs cut in the branch's line",
       [&] {
         ASSERT_EQ(git({"pack-refs", "--all"}).status, 0);
         cut(folder / ".sarvel/git/packed-refs", fs::file_size(folder / ".sarvel/git/packed-refs") - 10);
       },
       true},
      {"an empty commit beneath the newest", [&] { empty(objectFile("refs/heads/master~1")); }, true},
      {"an empty tree beneath the newest", [&] { empty(objectFile("refs/heads/master~1^{tree}")); }, false},
      {"a pack cut short",
       [&] {
         for (const auto& entry : fs::directory_iterator(folder / ".sarvel/git/objects/pack")) {
           if (entry.path().extension() == ".pack") cut(entry.path(), fs::file_size(entry.path()) / 2);
         }
       },
       false},
  };
  const std::string original = kernel::readFile(workbook);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(startOver(original));
    // Three applies: the versions before the last are packed, the last one's objects loose.
    std::vector<std::string> versions;
    for (int n = 1; n <= 3; ++n) {
      ASSERT_EQ(apply(n).status, 0);
      versions.push_back(kernel::readFile(workbook));
    }
    c.plant();
    const std::string newest = kernel::readFile(workbook);

    // The workbook validates: both keep it as it stands, naming the checkpoint that holds it.
    ProcessResult r = sarvel({"recover", "estudio.xlsx", "--dry-run", "--json"});
    ASSERT_EQ(r.status, 0) << r.combinedText();
    EXPECT_TRUE(parsed(r).value("keepsWorkbookAsItStands", false)) << r.output;
    EXPECT_TRUE(parsed(r).contains("recoveredCommit")) << r.output;
    // The versions git reads after the loss (once lines of packed-refs git cannot parse are
    // gone: it reads nothing before).
    std::vector<std::string> readable;
    for (const std::string& v : versions) {
      kernel::writeFileAtomically(temp.path() / "v.xlsx", v);
      const std::string blob = git({"hash-object", (temp.path() / "v.xlsx").string()}).output.substr(0, 40);
      if (git({"cat-file", "-e", blob}).status == 0) readable.push_back(blob);
    }
    EXPECT_FALSE(readable.empty());
    r = sarvel({"recover", "estudio.xlsx"});
    ASSERT_EQ(r.status, 0) << r.combinedText();
    EXPECT_NE(r.output.find("kept estudio.xlsx as it stands"), std::string::npos) << r.output;
    EXPECT_EQ(kernel::readFile(workbook), newest);
    EXPECT_FALSE(fs::exists(folder / ".sarvel/recovery/broken")) << "the version kept was copied aside";

    r = apply(4);
    ASSERT_EQ(r.status, 0) << r.combinedText();
    std::size_t said = 0;
    for (std::size_t at = r.errorOutput.find(note); at != std::string::npos; at = r.errorOutput.find(note, at + 1)) ++said;
    EXPECT_EQ(said, c.said ? 1u : 0u) << r.errorOutput;
    EXPECT_EQ(r.errorOutput.find("aside"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(r.errorOutput.find("unpacked"), std::string::npos) << r.errorOutput;
    r = apply(5);
    ASSERT_EQ(r.status, 0) << r.combinedText();
    EXPECT_EQ(r.errorOutput.find(note), std::string::npos) << "said again: " << r.errorOutput;
    // Packed on: what stays loose is the last checkpoint's, and every version that read after
    // the loss is still in the history (what no commit reaches is dropped when it is packed).
    int loose = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder / ".sarvel/git/objects")) {
      loose += entry.path().parent_path().filename().string().size() == 2;
    }
    EXPECT_LT(loose, 20);
    for (const std::string& blob : readable) EXPECT_EQ(git({"cat-file", "-e", blob}).status, 0) << blob;
    EXPECT_EQ(git({"cat-file", "blob", "refs/heads/master:estudio.xlsx"}).output, kernel::readFile(workbook));

    // A damaged workbook: the newest version that validates takes its place.
    const std::string patched = kernel::readFile(workbook);
    kernel::writeFileAtomically(workbook, "damaged");
    r = sarvel({"recover", "estudio.xlsx"});
    ASSERT_EQ(r.status, 0) << r.combinedText();
    EXPECT_EQ(kernel::readFile(workbook), patched);
  }
}

// Packing the history is upkeep: one that fails, or is stopped at its memory ceiling, fails
// no checkpoint, which still holds the file's bytes, and is said on standard error.
TEST_F(CommandLineTest, APackingThatFailsOrIsStoppedIsSaidAndFailsNoCheckpoint) {
  const struct {
    const char* name;
    const char* repack;  // what the stand-in git does when asked to pack
    std::vector<std::string> said;
  } cases[] = {
      {"stopped at its ceiling",
       "exec /usr/bin/perl -e '$x = chr(97) x 2_000_000_000;'",
       {"note: The history's objects stay unpacked: git pack-objects needed more than ", " MiB of memory and was stopped."}},
      {"failed", "echo 'fatal: pack is damaged' >&2; exit 128",
       {"note: The history's objects stay unpacked: git failed: fatal: pack is damaged"}},
  };
  const std::string original = kernel::readFile(workbook);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(startOver(original));
    const fs::path bin = gitStandIn("pack-objects", c.repack);
    const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
    const ProcessResult applied =
        sarvel({"schema", "patch", "apply", "estudio.xlsx", sample.string(), "--message", "sarvel: add"}, {},
               bin.string() + ":");
    ASSERT_EQ(applied.status, 0) << applied.combinedText();
    for (const std::string& words : c.said) {
      EXPECT_NE(applied.errorOutput.find(words), std::string::npos) << applied.errorOutput;
    }
    const ProcessResult branch = workspace::GitRunner().run(
        {"--git-dir", (folder / ".sarvel/git").string(), "cat-file", "blob", "refs/heads/master:estudio.xlsx"}, folder);
    EXPECT_EQ(branch.output, kernel::readFile(workbook));
    EXPECT_NE(kernel::readFile(workbook), original);
  }
}

// What killed runs leave (a git lock, a half-written package, a scratch copy of the workbook)
// is gone after the next apply; what belongs to others stays, and so does the scratch copy of
// a command still running beside it (a dry run, which takes no workbook lock).
TEST_F(CommandLineTest, TheNextApplyClearsWhatKilledRunsLeft) {
  ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  const fs::path gitLock = folder / ".sarvel/git/index.lock";
  const fs::path halfWritten = folder / (".estudio.xlsx." + kernel::Uuid::random().toString() + ".tmp");
  const fs::path scratchCopy = tmpdir / (storage::WorkbookLeftovers::scratchPrefix("sarvel-patch", workbook) + "-Ab12Cd");
  const fs::path otherScratch =
      tmpdir / (storage::WorkbookLeftovers::scratchPrefix("sarvel-patch", folder / "otro.xlsx") + "-Ab12Cd");
  const fs::path othersHidden = folder / ".estudio.xlsx.notes.tmp";
  kernel::writeFileAtomically(gitLock, "");
  kernel::writeFileAtomically(halfWritten, "PK partial");
  for (const fs::path& f : {scratchCopy, otherScratch}) {
    fs::create_directories(f);
    fs::copy_file(workbook, f / "copy.xlsx");
  }
  kernel::writeFileAtomically(othersHidden, "mine");
  const std::optional<std::string> tmpdirBefore =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  const kernel::ScratchDirectory living(storage::WorkbookLeftovers::scratchPrefix("sarvel-recovery", workbook));
  tmpdirBefore ? ::setenv("TMPDIR", tmpdirBefore->c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_EQ(living.path().parent_path(), tmpdir);
  fs::copy_file(workbook, living.file("candidate.xlsx"));

  const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
  const ProcessResult r =
      sarvel({"schema", "patch", "apply", "estudio.xlsx", sample.string(), "--message", "sarvel: add", "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_TRUE(fs::exists(living.file("candidate.xlsx")));
  EXPECT_TRUE(parsed(r).contains("postApplyCheckpoint"));
  EXPECT_FALSE(fs::exists(gitLock));
  EXPECT_FALSE(fs::exists(halfWritten));
  EXPECT_FALSE(fs::exists(scratchCopy));
  EXPECT_TRUE(fs::exists(otherScratch / "copy.xlsx"));
  EXPECT_EQ(kernel::readFile(othersHidden), "mine");
  EXPECT_EQ(commits()[1], "sarvel: add");
}

TEST_F(CommandLineTest, LinksReadOnlyAndMissingWorkbooks) {
  // Through a link: the workbook it points to is saved and checkpointed; the link stays.
  const fs::path shortcuts = temp.path() / "atajos";
  fs::create_directories(shortcuts);
  const fs::path link = shortcuts / "enlace.xlsx";
  fs::create_symlink(workbook, link);
  const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
  ProcessResult r = sarvel({"schema", "patch", "apply", link.string(), sample.string(), "--message", "sarvel: add"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(shortcuts / ".sarvel"));
  const ProcessResult tree = workspace::GitRunner().run(
      {"--git-dir", (folder / ".sarvel/git").string(), "ls-tree", "HEAD~1", "estudio.xlsx"}, folder);
  EXPECT_EQ(tree.output.substr(0, 6), "100644") << tree.output;
  EXPECT_NE(storage::WorkbookReader::loadStudySync(workbook).variable("new_variable"), nullptr);

  // A read-only workbook is refused and stays.
  const std::string before = kernel::readFile(workbook);
  const auto backupsBefore = listing(folder);
  fs::permissions(workbook, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  r = sarvel({"schema", "patch", "apply", "estudio.xlsx",
              writePatch(R"({"operations":[{"op":"upsertCatalog","catalog":{"name":"Z","values":["z"]}}]})").string(),
              "--message", "sarvel: z"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errorOutput, "El workbook estudio.xlsx es de solo lectura; no se ha guardado nada.\n");
  EXPECT_EQ(kernel::readFile(workbook), before);
  fs::remove(folder / "patch.json");
  EXPECT_EQ(listing(folder), backupsBefore);

  // A checkpoint of a workbook that is not there creates nothing.
  const fs::path missing = temp.path() / "no-such-folder" / "estudio.xlsx";
  r = sarvel({"checkpoint", missing.string(), "--message", "sarvel: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.errorOutput.empty());
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // Nor does one of a link to a file elsewhere that is no workbook, beside that file.
  const fs::path elsewhere = temp.path() / "ajeno";
  fs::create_directories(elsewhere);
  kernel::writeFileAtomically(elsewhere / "notas.txt", "no workbook\n");
  const fs::path notes = folder / "notas.xlsx";
  fs::create_symlink(elsewhere / "notas.txt", notes);
  r = sarvel({"checkpoint", notes.string(), "--message", "sarvel: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.errorOutput.empty());
  EXPECT_EQ(listing(elsewhere), std::vector<std::string>{"notas.txt"});
}

// A workbook written by another program with values in a column without a header: the patch
// is refused with the cells named, and the workbook stays as it was.
TEST_F(CommandLineTest, AWorkbookWithCellsTheStudyDoesNotCarryIsNotPatched) {
  fs::remove(workbook);
  fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "unread" / "no_header.xlsx", workbook);
  const std::string before = kernel::readFile(workbook);
  const std::string message = "PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3.";
  ProcessResult r = sarvel({"schema", "patch", "apply", "estudio.xlsx",
                            writePatch(R"({"operations":[{"op":"upsertCatalog","catalog":{"name":"Z","values":["z"]}}]})")
                                .string(),
                            "--message", "sarvel: z"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errorOutput, message + "\n");
  EXPECT_EQ(kernel::readFile(workbook), before);
  r = sarvel({"validate", "estudio.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("error: " + message), std::string::npos) << r.output;
}

// A workbook that other programs read another way than Sarvel is refused by every command in
// the reader's words, and nothing is written: no backup, no history. The date system written
// "on" is 1904 to LibreOffice and openpyxl; shared strings under Strict's relationship type
// would be no table to Sarvel, and a save would empty every text cell that names one.
TEST_F(CommandLineTest, AWorkbookOthersReadAnotherWayIsRefusedByEveryCommand) {
  const fs::path excel = fs::path(SARVEL_FIXTURES_DIR) / "names" / "excel_1904.xlsx";
  const std::string sharedStrings = "relationships/sharedStrings";
  const struct {
    storage::testing::Edit edit;
    std::string message;
  } cases[] = {
      {{"xl/workbook.xml", R"(date1904="1")", R"(date1904="on")"},
       "La parte xl/workbook.xml del libro escribe el sistema de fechas (date1904) como 'on', fuera de la forma "
       "exacta que fija el formato. Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel no "
       "abre el workbook; el archivo queda como estaba."},
      {{"xl/_rels/workbook.xml.rels", "http://schemas.openxmlformats.org/officeDocument/2006/" + sharedStrings,
        "http://purl.oclc.org/ooxml/officeDocument/" + sharedStrings},
       "El libro está guardado en Office Open XML estricto (Strict), que Sarvel no lee: guárdelo como libro .xlsx "
       "habitual y ábralo de nuevo. El archivo queda como estaba."},
  };
  const fs::path patch = writePatch(
      R"({"operations":[{"op":"setObservation","recordID":"P002","variable":"edad","value":{"kind":"numeric","number":52}}]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    storage::testing::writeEdited(workbook, excel, {c.edit});
    const std::string before = kernel::readFile(workbook);
    const std::vector<std::string> names = listing(folder);
    ProcessResult r = sarvel({"validate", "estudio.xlsx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("error: " + c.message), std::string::npos) << r.output;
    r = sarvel({"schema", "patch", "validate", "estudio.xlsx", patch.string(), "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parsed(r)["errors"], json({c.message}));
    r = sarvel({"schema", "patch", "apply", "estudio.xlsx", patch.string(), "--message", "sarvel: edad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errorOutput, c.message + "\n");
    EXPECT_EQ(kernel::readFile(workbook), before);
    EXPECT_EQ(listing(folder), names);
    EXPECT_TRUE(commits().empty());
  }
}

// The bytes of a terminal's control characters: C0 (a line feed aside), DEL, and C1 in UTF-8.
bool holdsControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// A variable name that, printed raw, erases the line above, moves the cursor up, sets the
// window's title and rings, and holds a C1 control sequence introducer and a DEL. The
// workbook writes it as spreadsheet programs escape what XML cannot hold.
TEST_F(CommandLineTest, WhatIsPrintedCannotDriveTheTerminal) {
  const std::string written = "_x001B_[2K_x001B_[1A_x001B_]0;pwned_x0007_ \u009b31m \x7f";
  const std::string name = "\x1b[2K\x1b[1A\x1b]0;pwned\x07 \u009b31m \x7f";
  const std::string shown = "\\x1b[2K\\x1b[1A\\x1b]0;pwned\\x07 \\u009b31m \\x7f";
  const std::string cell = R"(<c t="inlineStr"><is><t>)" + written + "</t></is></c>";
  const std::string dictionary =
      R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>variable_name</t></is></c><c r="B1" t="inlineStr"><is><t>field_label</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>field_type</t></is></c></row><row r="2">)" + cell +
      R"(</row><row r="3">)" + cell + R"(</row></sheetData></worksheet>)";
  fs::remove(workbook);
  storage::test_files::writeWorkbookXML(
      workbook, {{"DICCIONARIO", dictionary},
                 {"CATALOGOS", storage::test_files::worksheetXML({})},
                 {"PACIENTES_WIDE", storage::test_files::worksheetXML({{storage::test_files::T("record_id")}})}});
  const std::string error = "Duplicate variable '" + name + "'.";

  ProcessResult r = sarvel({"validate", "estudio.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(holdsControlCharacter(r.output)) << r.output;
  EXPECT_EQ(r.output.rfind("invalid: ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("\nerror: Duplicate variable '" + shown + "'.\n"), std::string::npos) << r.output;

  // JSON escapes the C1 control and DEL as well; otherwise it is what the library writes.
  r = sarvel({"validate", "estudio.xlsx", "--json"});
  EXPECT_FALSE(holdsControlCharacter(r.output)) << r.output;
  const json report = json::parse(r.output);
  EXPECT_EQ(report["errors"][0], error);
  std::string raw = r.output;
  for (const auto& [escaped, byte] : {std::pair<std::string, std::string>{"\\u009b", "\u009b"}, {"\\u007f", "\x7f"}}) {
    ASSERT_NE(raw.find(escaped), std::string::npos) << escaped;
    for (std::size_t at; (at = raw.find(escaped)) != std::string::npos;) raw.replace(at, escaped.size(), byte);
  }
  EXPECT_EQ(raw, report.dump(2) + "\n");

  // Messages on standard error, and a file name given to the tool.
  r = sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errorOutput.find("Duplicate variable '" + shown + "'."), std::string::npos) << r.errorOutput;
  EXPECT_FALSE(holdsControlCharacter(r.errorOutput)) << r.errorOutput;
  // A lone byte that is no UTF-8 is escaped too: a terminal might take 0x9b for a control.
  const std::string hostileFile = "\x1b]0;title\x07\x1b[31m\x9b" "2J.xlsx";
  fs::copy_file(workbook, folder / hostileFile);
  r = sarvel({"validate", hostileFile});
  EXPECT_EQ(r.output.rfind("invalid: " + (folder / "\\x1b]0;title\\x07\\x1b[31m\\x9b2J.xlsx").string() + "\n", 0), 0u)
      << r.output;
  r = sarvel({"validate", "estudio.xlsx", hostileFile});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errorOutput.find("\\x1b]0;title"), std::string::npos) << r.errorOutput;
  EXPECT_FALSE(holdsControlCharacter(r.errorOutput)) << r.errorOutput;
}

// A file or folder name need not be UTF-8, and JSON holds nothing else: every command's JSON
// output stays JSON, with the stray bytes of such a name shown as the text output shows them.
TEST_F(CommandLineTest, EveryJSONOutputIsJSONWhateverTheFileName) {
  const fs::path study = folder / "sub\xe9";
  fs::create_directories(study);
  fs::copy_file(workbook, study / "datos\xff\xfe.xlsx");
  kernel::writeFileAtomically(
      study / "cambio\xe9.json",
      R"({"operations":[{"op":"upsertCatalog","catalog":{"name":"NUEVO","values":["a"]}}]})");
  const std::string shownStudy = (folder / "sub\\xe9").string();
  const std::string shownWorkbook = shownStudy + "/datos\\xff\\xfe.xlsx";
  const std::string book = "sub\xe9/datos\xff\xfe.xlsx";
  const std::string patch = "sub\xe9/cambio\xe9.json";
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::pair<std::string, std::string>> shown;  // JSON pointer, text it holds
  } cases[] = {
      {{"validate", book}, 0, {{"/workbookPath", shownWorkbook}}},
      {{"inspect", book}, 0, {{"/report/workbookPath", shownWorkbook}}},
      {{"schema", "patch", "validate", book, patch},
       0,
       {{"/workbookPath", shownWorkbook}, {"/patchPath", shownStudy + "/cambio\\xe9.json"}}},
      {{"checkpoint", book, "--message", "sarvel: first"}, 0, {{"/workbookPath", shownWorkbook}}},
      {{"schema", "patch", "apply", book, patch, "--message", "sarvel: catalog"},
       0,
       {{"/report/workbookPath", shownWorkbook}}},
      {{"recover", book, "--dry-run"}, 0, {{"/workbookPath", "sub\\xe9/datos\\xff\\xfe.xlsx"}}},
      {{"agents", "status", book}, 1, {{"/cwdPath", shownStudy}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProcessResult r = sarvel(args);
    EXPECT_EQ(r.status, c.status) << r.output << r.errorOutput;
    json j;
    ASSERT_NO_THROW(j = parsed(r)) << r.output << r.errorOutput;
    for (const auto& [pointer, text] : c.shown) EXPECT_EQ(j.value(json::json_pointer(pointer), ""), text) << pointer;
  }
}

// A name holding the controls of bidirectional text would show reordered in a terminal that
// honours them: "informe_<RLO>xslx.exe" reads as "informe_exe.xlsx". Every embedding, override,
// isolate and mark is shown escaped, in text and in JSON, in a file name and in a workbook's
// names.
TEST_F(CommandLineTest, BidirectionalControlsAreShownEscaped) {
  const struct {
    const char* raw;
    const char* shown;
  } controls[] = {{"\u202a", "\\u202a"}, {"\u202b", "\\u202b"}, {"\u202c", "\\u202c"}, {"\u202d", "\\u202d"},
                  {"\u202e", "\\u202e"}, {"\u2066", "\\u2066"}, {"\u2067", "\\u2067"}, {"\u2068", "\\u2068"},
                  {"\u2069", "\\u2069"}, {"\u200e", "\\u200e"}, {"\u200f", "\\u200f"}, {"\u061c", "\\u061c"}};
  std::string name = "v";
  std::string shownName = "v";
  for (const auto& c : controls) {
    name += std::string(c.raw) + "x";
    shownName += std::string(c.shown) + "x";
  }
  // Their neighbours are ordinary text and stay as they are.
  name += "\u2029\u202f\u2065\u206a";
  shownName += "\u2029\u202f\u2065\u206a";

  const std::string cell = R"(<c t="inlineStr"><is><t>)" + name + "</t></is></c>";
  const std::string dictionary =
      R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>variable_name</t></is></c><c r="B1" t="inlineStr"><is><t>field_label</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>field_type</t></is></c></row><row r="2">)" + cell +
      R"(</row><row r="3">)" + cell + R"(</row></sheetData></worksheet>)";
  const std::string file = "informe_\u202exslx.exe.xlsx";
  storage::test_files::writeWorkbookXML(
      folder / file, {{"DICCIONARIO", dictionary},
                      {"CATALOGOS", storage::test_files::worksheetXML({})},
                      {"PACIENTES_WIDE", storage::test_files::worksheetXML({{storage::test_files::T("record_id")}})}});

  ProcessResult r = sarvel({"validate", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("invalid: " + (folder / "informe_\\u202exslx.exe.xlsx").string() + "\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("\nerror: Duplicate variable '" + shownName + "'.\n"), std::string::npos) << r.output;

  r = sarvel({"validate", file, "--json"});
  const json report = json::parse(r.output);
  EXPECT_EQ(report["errors"][0], "Duplicate variable '" + name + "'.");
  for (const auto& c : controls) {
    EXPECT_EQ(r.output.find(c.raw), std::string::npos) << c.shown;
    EXPECT_NE(r.output.find(c.shown), std::string::npos) << c.shown;
  }

  // Messages on standard error name the file escaped too.
  r = sarvel({"checkpoint", file, "--message", "sarvel: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errorOutput.find("Duplicate variable '" + shownName + "'."), std::string::npos) << r.errorOutput;
  for (const auto& c : controls) EXPECT_EQ(r.errorOutput.find(c.raw), std::string::npos) << c.shown;
}

// Runs the tool on a thread of its own; when it has not ended within seconds it waits on a
// FIFO, and a writer that opens and closes the FIFO again and again sets it free.
ProcessResult withoutWaitingOn(const fs::path& fifo, const std::function<ProcessResult()>& run, bool* waited) {
  auto result = std::async(std::launch::async, run);
  *waited = result.wait_for(std::chrono::seconds(30)) == std::future_status::timeout;
  while (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return result.get();
}

// A received folder may hold a FIFO at any name the tool reads: it is refused, or replaced
// where the file is one Sarvel rewrites anyway, and never waited on.
TEST_F(CommandLineTest, AFileThatIsNotARegularFileNeverBlocks) {
  ASSERT_EQ(sarvel({"checkpoint", "estudio.xlsx", "--message", "sarvel: first"}).status, 0);
  const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
  const struct {
    const char* name;
    fs::path fifo;
    std::vector<std::string> args;
    int status;
    const char* said;  // on standard error, or null
  } cases[] = {
      {"the checkpoint manifest, which the apply rewrites", folder / ".sarvel/manifest.json",
       {"schema", "patch", "apply", "estudio.xlsx", sample.string(), "--message", "sarvel: add"}, 0, nullptr},
      {"the patch", folder / "patch.json", {"schema", "patch", "apply", "estudio.xlsx", "patch.json", "--message", "sarvel: x"},
       1, "patch.json: it is a named pipe (FIFO), not a regular file."},
      {"the guidance version file", folder / ".sarvel/guidance.json", {"agents", "status", "estudio.xlsx"}, 1, nullptr},
      {"an instruction file", folder / "AGENTS.md", {"agents", "update", "estudio.xlsx"}, 1,
       "'AGENTS.md' no es un archivo."},
      {"the workbook, on recovery", workbook, {"recover", "estudio.xlsx"}, 1,
       "estudio.xlsx: it is a named pipe (FIFO), not a regular file."},
      // Files git itself opens in the history: git would wait on them.
      {"the history's HEAD", folder / ".sarvel/git/HEAD", {"recover", "estudio.xlsx", "--dry-run"}, 1,
       "HEAD: it is a named pipe (FIFO)"},
      {"the history's index", folder / ".sarvel/git/index", {"checkpoint", "estudio.xlsx", "--message", "sarvel: x"}, 1,
       "index: it is a named pipe (FIFO)"},
  };
  const fs::path kept = temp.path() / "kept";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused run leaves the folder as it was: what stood at the name goes back after it.
    const bool putBack = c.status != 0 && fs::exists(fs::symlink_status(c.fifo));
    if (putBack) fs::rename(c.fifo, kept);
    fs::remove(c.fifo);
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
    bool waited = false;
    const ProcessResult r = withoutWaitingOn(c.fifo, [&] { return sarvel(c.args); }, &waited);
    EXPECT_FALSE(waited) << "the tool waited on the FIFO";
    EXPECT_EQ(r.status, c.status) << r.errorOutput;
    if (c.said != nullptr) {
      EXPECT_NE(r.errorOutput.find(c.said), std::string::npos) << r.errorOutput;
    }
    if (c.status == 0) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.fifo)));  // the manifest, rewritten
    }
    fs::remove(c.fifo);
    if (putBack) fs::rename(kept, c.fifo);
  }
  EXPECT_NE(storage::WorkbookReader::loadStudySync(workbook).variable("new_variable"), nullptr);
}

}  // namespace
}  // namespace sarvel::cli
