/*
 * Tests the standalone study use cases: placing an observation in the right visit, replacing a
 * variable definition, and stamping deprecations in UTC under unused keys. They also cover loading
 * a study from bytes through a scratch file and writing rendered export text to disk. The use
 * cases take a Study and return a new one, so the tests compare the values before and after each
 * call. Two helpers change process state for one test: ScopedTimeZone sets TZ and TemporaryFolder
 * points TMPDIR at a scratch directory, and each restores or unsets the old value afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "core/application/add_variable_use_case.h"
#include "core/application/deprecate_variable_use_case.h"
#include "core/application/export_redcap_dictionary_use_case.h"
#include "core/application/load_study_use_case.h"
#include "core/application/save_study_use_case.h"
#include "core/application/update_observation_use_case.h"
#include "core/application/update_variable_use_case.h"
#include "core/kernel/files.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::application {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// A timepoint whose label equals its id.
Timepoint tp(const std::string& id, int64_t order) { return Timepoint{id, order, Text(id)}; }

std::vector<std::string> visitIds(const Subject& s) {
  std::vector<std::string> ids;
  for (const Visit& v : s.visits()) ids.push_back(v.timepoint.id.str());
  return ids;
}

TEST(UpdateObservationUseCase, StoresInTheVisitOfTheTimepointOrAppendsOneInOrder) {
  struct Case {
    const char* name;
    std::vector<Timepoint> visits;
    Timepoint at;
    std::vector<std::string> expectedOrder;
  };
  // A new visit is expected after every visit of equal or lower order and before any higher one.
  // Existing visits are not reordered, and a timepoint that differs only in its label counts as
  // another timepoint.
  const std::vector<Case> cases = {
      {"new visit goes between", {tp("A", 0), tp("D", 3)}, tp("B", 1), {"A", "B", "D"}},
      {"new visit goes last", {tp("A", 0)}, tp("Z", 9), {"A", "Z"}},
      {"equal orders keep their relative order", {tp("X", 2), tp("Y", 2)}, tp("Z", 2), {"X", "Y", "Z"}},
      {"existing visit is reused", {tp("D", 3), tp("A", 0)}, tp("A", 0), {"D", "A"}},
      {"a label that differs is another timepoint", {tp("A", 0)}, Timepoint{"A", 0, Text("otra")}, {"A", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Visit> visits;
    for (const Timepoint& t : c.visits) visits.push_back(Visit{t, {}});
    const Study before = study({variable("w")}, {}, {subject("P1", {}, visits)});
    const Study after = UpdateObservationUseCase().execute(before, RecordID("P1"), "w", c.at, number(7));
    const Subject& s = after.subjects()[0];
    EXPECT_EQ(visitIds(s), c.expectedOrder);
    ASSERT_NE(s.observation("w", c.at), nullptr);
    EXPECT_EQ(*s.observation("w", c.at), number(7));
    // Writing at a timepoint leaves the basal observations untouched.
    EXPECT_TRUE(s.basalObservations().empty());
  }
}

TEST(UpdateObservationUseCase, UnknownSubjectEqualValueAndEmptyValue) {
  const Study before = study({variable("w")}, {}, {subject("P1", {{"w", number(1)}})});
  const UpdateObservationUseCase update;
  // An unknown subject or an equal value gives back a study equal to the input.
  EXPECT_EQ(update.execute(before, RecordID("P2"), "w", std::nullopt, number(5)), before);
  EXPECT_EQ(update.execute(before, RecordID("P1"), "w", std::nullopt, number(1)), before);
  // The empty value where nothing is stored is what is already there: no key, no visit.
  EXPECT_EQ(update.execute(before, RecordID("P1"), "otra", std::nullopt, ObservationValue::empty()), before);
  EXPECT_EQ(update.execute(before, RecordID("P1"), "w", Timepoint::m6, ObservationValue::empty()), before);
  // Over a stored value it is an edit that keeps the entry.
  const Study replaced = update.execute(before, RecordID("P1"), "w", std::nullopt, ObservationValue::empty());
  ASSERT_NE(replaced.subjects()[0].observation("w", std::nullopt), nullptr);
  EXPECT_TRUE(replaced.subjects()[0].observation("w", std::nullopt)->isEmpty());
}

TEST(UpdateVariableUseCase, TheStoredDefinitionBecomesExactlyTheGivenOne) {
  VariableDef stored = variable("edad");
  stored.textMin = 0;
  stored.unit = Text("años");
  stored.isIdentifier = true;
  VariableDef given = variable("edad_anios", FieldType::text);
  given.fieldNote = Text("nota");
  const Study after = UpdateVariableUseCase().execute(study({stored, variable("peso")}), "edad", given);
  ASSERT_EQ(after.dictionary().size(), 2u);
  // Every field is replaced, including the minimum, unit and identifier flag that given leaves at
  // their defaults.
  EXPECT_EQ(after.dictionary()[0], given);
  // After the rename no variable is named edad, so a second update throws.
  EXPECT_THROW(UpdateVariableUseCase().execute(after, "edad", given), domain::MutationError);
}

// Runs a test body with TZ set, restoring the process's zone afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Saved only if TZ was set, so the destructor can choose between restoring it and unsetting
    // it.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(DeprecateVariableUseCase, StampsInUTCWhateverTheLocalZone) {
  // EST5 is a POSIX zone string with a fixed five-hour offset and no daylight-saving rule.
  const ScopedTimeZone fiveHoursBehind("EST5");
  // 23:59:59 on 31 December 2026 in a zone five hours behind UTC.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  // 0 tells mktime that no daylight saving applies.
  local.tm_isdst = 0;
  // The extra 999 milliseconds must be dropped by the stamp, not rounded up, since the expected
  // seconds stay at 59.
  const auto moment = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(999);
  // Adding the five hours crosses midnight at the end of the year, so day, month and year all roll
  // over.
  EXPECT_EQ(DeprecateVariableUseCase::deprecatedStamp(moment), "2027-01-01T04-59-59Z");
}

TEST(DeprecateVariableUseCase, PicksTheFirstSecondWhoseKeyNoSubjectUses) {
  const auto moment = kernel::Clock::WallTime(std::chrono::seconds(1797160934));  // 2026-12-13 11:22:14 UTC
  const DeprecateVariableUseCase deprecate;
  Study s = study({variable("peso"), variable("talla")}, {},
                  {subject("P1", {{"peso", number(70)}, {"talla", number(170)}})});

  // Two deprecations within one second share the stamp when their keys differ.
  auto first = deprecate.execute(s, "peso", moment);
  // 400ms later falls in the same second, and talla's key differs from peso's, so the stamp
  // repeats.
  auto second = deprecate.execute(first.study, "talla", moment + std::chrono::milliseconds(400));
  EXPECT_EQ(first.stamp, "2026-12-13T11-22-14Z");
  EXPECT_EQ(second.stamp, first.stamp);

  // The same name deprecated again in that second must not overwrite the kept values.
  Study again = AddVariableUseCase().execute(second.study, variable("peso"));
  again = UpdateObservationUseCase().execute(again, RecordID("P1"), "peso", Timepoint::m6, number(72));
  const auto third = deprecate.execute(again, "peso", moment);
  // P1's kept 70 already uses the first second's key for peso, so the stamp moves to the next
  // second.
  EXPECT_EQ(third.stamp, "2026-12-13T11-22-15Z");
  const Subject& p1 = third.study.subjects()[0];
  EXPECT_EQ(*p1.observation("_deprecated_2026-12-13T11-22-14Z__peso", std::nullopt), number(70));
  EXPECT_EQ(*p1.observation("_deprecated_2026-12-13T11-22-15Z__peso", Timepoint::m6), number(72));

  // Deprecating an unknown variable throws.
  EXPECT_THROW(deprecate.execute(s, "nadie", moment), domain::MutationError);
}

// A repository that looks at the scratch file it is handed.
class ProbeRepository final : public storage::StudyRepository {
 public:
  using StudyRepository::loadStudy;
  mutable fs::path seen;
  // Only permission bits are kept: the mask 07777 drops the file-type bits of st_mode.
  mutable unsigned fileMode = 0;
  mutable unsigned folderMode = 0;
  mutable std::string content;
  bool fails = false;

  // Records the path, the permissions of the file and of its folder, and the content while the
  // scratch file exists, because the later checks expect it to be gone once execute returns.
  Study loadStudy(const fs::path& file) const override {
    seen = file;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) fileMode = st.st_mode & 07777;
    if (::stat(file.parent_path().c_str(), &st) == 0) folderMode = st.st_mode & 07777;
    content = kernel::readFile(file);
    if (fails) throw std::runtime_error("no es un workbook");
    // The name comes from the scratch file's stem, yet the test expects the caller's "Visita", so
    // the loaded study must be renamed after this returns.
    return study({}).withName(Text(file.stem().string()));
  }
  void saveStudy(const Study&, const fs::path&) const override {}
};

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool temporaryFolderIsEmpty() const { return fs::is_empty(tmp_.path()); }

  // Built when the fixture is constructed, so its path is ready when SetUp runs.
  kernel::ScratchDirectory tmp_{"sarvel-test"};
  std::optional<std::string> saved_;
};

TEST_F(TemporaryFolder, LoadingBytesUsesAPrivateScratchFileRemovedOnEveryWayOut) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "load throws" : "load returns");
    ProbeRepository repository;
    repository.fails = fails;
    const LoadStudyUseCase load(repository);
    if (fails) {
      // Whichever path is taken, the repository's runtime_error must reach the caller.
      EXPECT_THROW(load.execute(std::string_view("PK\x03\x04 no"), "Visita"), std::runtime_error);
    } else {
      EXPECT_EQ(load.execute(std::string_view("PK\x03\x04 bytes"), "Visita").name(), Text("Visita"));
    }
    const std::string name = repository.seen.filename().string();
    // Expected name layout: a 7-character prefix, a 36-character UUID, then the extension starting
    // at index 43.
    EXPECT_EQ(name.substr(0, 7), "sarvel-");
    EXPECT_TRUE(kernel::Uuid::parse(name.substr(7, 36)).has_value()) << name;
    EXPECT_EQ(name.substr(43), ".xlsx");
    // Only the owner may read or write the file and enter its folder.
    EXPECT_EQ(repository.fileMode, 0600u);
    EXPECT_EQ(repository.folderMode, 0700u);
    EXPECT_EQ(repository.content.substr(0, 4), "PK\x03\x04");
    EXPECT_FALSE(fs::exists(repository.seen));
    // On both paths the scratch file and its folder are gone from TMPDIR.
    EXPECT_TRUE(temporaryFolderIsEmpty());
  }
}

TEST_F(TemporaryFolder, ExportWritesTheRenderedTextAndAFailedWriteLeavesNothing) {
  // The renderer is injected, so this test checks only how the text is written to disk.
  const ExportREDCapDictionaryUseCase exporter([](const Study& s) { return "csv of " + s.name().str(); });
  const fs::path target = tmp_.path() / "out.csv";
  // An earlier file exists so the test can show that execute replaces it completely.
  kernel::writeFileAtomically(target, "old");
  exporter.execute(study({}), target);
  EXPECT_EQ(kernel::readFile(target), "csv of Estudio");
  EXPECT_EQ(exporter.render(study({})), "csv of Estudio");

  // Writing into a folder that does not exist throws and must not create that folder.
  EXPECT_THROW(exporter.execute(study({}), tmp_.path() / "missing" / "out.csv"), std::exception);
  EXPECT_FALSE(fs::exists(tmp_.path() / "missing"));
}

}  // namespace
}  // namespace sarvel::application
