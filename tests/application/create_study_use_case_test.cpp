/*
 * Tests that CreateStudyUseCase has the materializer write the workbook for a blueprint at the
 * destination and then loads the study back from that same path through the repository. It must
 * return what was read, not what the blueprint described. Both fakes record the paths they
 * receive, so the tests can show that an invalid blueprint throws BlueprintInvalid, carrying every
 * validation error, before either fake is touched.
 */
#include "core/application/create_study_use_case.h"

#include <gtest/gtest.h>

#include "tests/application/study_fixtures.h"

namespace sarvel::application {
namespace {
using namespace testing;
using domain::StudyBlueprint;
namespace fs = std::filesystem;

class RecordingMaterializer final : public storage::StudyMaterializer {
 public:
  // Mutable so that the const create override can record each destination.
  mutable std::vector<fs::path> created;
  fs::path create(const StudyBlueprint&, const fs::path& destination) const override {
    created.push_back(destination);
    return destination;
  }
};

class RecordingRepository final : public storage::StudyRepository {
 public:
  using StudyRepository::loadStudy;
  mutable std::vector<fs::path> loaded;
  Study loadStudy(const fs::path& file) const override {
    loaded.push_back(file);
    // The name differs from the blueprint's, so the returned name proves that the result came from
    // loadStudy.
    return study({variable("peso")}).withName("Leido");
  }
  void saveStudy(const Study&, const fs::path&) const override {}
};

StudyBlueprint blueprint() {
  StudyBlueprint b;
  b.name = "Registro";
  b.timepoints = Timepoint::standard();
  b.dictionary = {variable("peso")};
  return b;
}

TEST(CreateStudyUseCase, WritesTheWorkbookAndReadsTheStudyBackFromIt) {
  RecordingMaterializer materializer;
  RecordingRepository repository;
  const Study created = CreateStudyUseCase(materializer, repository).execute(blueprint(), "/datos/nuevo.xlsx");
  EXPECT_EQ(materializer.created, std::vector<fs::path>{"/datos/nuevo.xlsx"});
  EXPECT_EQ(repository.loaded, std::vector<fs::path>{"/datos/nuevo.xlsx"});
  EXPECT_EQ(created.name(), Text("Leido"));
}

TEST(CreateStudyUseCase, AnInvalidBlueprintWritesNothingAndListsEveryErrorOnItsOwnLine) {
  StudyBlueprint invalid = blueprint();
  invalid.name = "";
  invalid.timepoints.clear();
  const std::vector<StudyBlueprint::ValidationError> errors = invalid.validate();
  // Clearing the name and the timepoints yields exactly two errors, and the message check below
  // indexes both of them.
  ASSERT_EQ(errors.size(), 2u);

  RecordingMaterializer materializer;
  RecordingRepository repository;
  try {
    CreateStudyUseCase(materializer, repository).execute(invalid, "/datos/nuevo.xlsx");
    FAIL() << "an invalid blueprint was accepted";
  } catch (const CreateStudyUseCase::BlueprintInvalid& error) {
    EXPECT_EQ(error.errors(), errors);
    // The message joins the descriptions in order with one newline between them and none after the
    // last.
    EXPECT_EQ(std::string(error.what()), errors[0].description() + "\n" + errors[1].description());
  }
  EXPECT_TRUE(materializer.created.empty());
  EXPECT_TRUE(repository.loaded.empty());
}

}  // namespace
}  // namespace sarvel::application
