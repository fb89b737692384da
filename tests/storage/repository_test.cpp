// The repository behind the application's StudyRepository: the reader and the save in place,
// reached through the interface.
#include <gtest/gtest.h>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;
using domain::ObservationValue;
using domain::Study;
using kernel::Text;

const fs::path kForeign = fs::path(SARVEL_FIXTURES_DIR) / "save" / "foreign_openpyxl.xlsx";

bool sameContent(const Study& a, const Study& b) {
  return a.name() == b.name() && a.dictionary() == b.dictionary() && a.catalogs() == b.catalogs() &&
         a.timepoints() == b.timepoints() && a.subjects() == b.subjects();
}

class RepositoryTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-repository-test"};
  kernel::ManualClock clock_{fixedTime()};
  ScopedTimeZone utc_{"UTC"};
  XLSXRepository repository_{clock_};
  const StudyRepository& interface_ = repository_;
};

TEST_F(RepositoryTest, LoadsWhatTheReaderReadsUnderANewIdentity) {
  const Study viaInterface = interface_.loadStudy(kForeign);
  const Study direct = XLSXRepository::loadStudySync(kForeign);
  EXPECT_TRUE(sameContent(viaInterface, direct));
  EXPECT_NE(viaInterface.id(), direct.id());
  EXPECT_EQ(viaInterface.name(), Text("foreign_openpyxl"));
  EXPECT_EQ(viaInterface.subjects().size(), 3u);
}

TEST_F(RepositoryTest, ASavedStudyReadsBackAsSaved) {
  const fs::path workbook = scratch_.file("foreign_openpyxl.xlsx");
  fs::copy_file(kForeign, workbook);
  const Study loaded = interface_.loadStudy(workbook);
  // P002 gets a value at 6M.
  std::vector<domain::Subject> subjects = loaded.subjects().toVector();
  std::vector<domain::Visit> visits = subjects[1].visits();
  visits.push_back(domain::Visit{domain::Timepoint::m6, {{"peso", ObservationValue::numeric(64.5)}}});
  subjects[1] = subjects[1].withVisits(visits);
  const Study edited = loaded.withSubjects(subjects);

  const fs::path backup = repository_.saveStudyReturningBackup(edited, workbook);
  EXPECT_EQ(backup.parent_path(), workbook.parent_path());
  EXPECT_TRUE(fs::is_regular_file(backup));
  EXPECT_EQ(kernel::readFile(backup), kernel::readFile(kForeign));
  EXPECT_TRUE(sameContent(interface_.loadStudy(workbook), edited));

  clock_.advance(std::chrono::seconds(1));
  interface_.saveStudy(edited, workbook);
  EXPECT_TRUE(sameContent(interface_.loadStudy(workbook), edited));
}

TEST_F(RepositoryTest, ASaveWithoutThePatientsSheetFailsAndLeavesTheFolderAsItWas) {
  const fs::path workbook = scratch_.file("estudio.xlsx");
  writePackage(workbook, studyPackage({"DICCIONARIO", "CATALOGOS"}));
  const std::string before = kernel::readFile(workbook);
  const Study study = XLSXRepository::loadStudySync(kForeign);
  try {
    interface_.saveStudy(study, workbook);
    FAIL();
  } catch (const WriterError& e) {
    EXPECT_EQ(std::string(e.what()), "El workbook no contiene la hoja PACIENTES_WIDE.");
  }
  EXPECT_EQ(kernel::readFile(workbook), before);
  EXPECT_EQ(folderListing(scratch_.path()), std::vector<std::string>{"estudio.xlsx"}) << "a refused save leaves no backup";
}

// A window reads its document's bytes through a scratch copy: a failure names the file the
// user opened, never the copy.
TEST_F(RepositoryTest, AFailedLoadOfBytesNamesTheFileTheUserOpened) {
  struct Case {
    const char* fileName;
    std::string named;  // how the message begins after "No se pudo abrir el archivo "
  };
  const Case cases[] = {
      {"Registro de ictus.xlsx", "Registro de ictus.xlsx."},
      {"sin_extension", "sin_extension."},
      // No plain file name: the scratch copy keeps a name of its own, inside its folder.
      {"", "sarvel-"},
      {"../fuera.xlsx", "sarvel-"},
      {"..", "sarvel-"},
  };
  for (const Case& c : cases) {
    try {
      interface_.loadStudy(std::string_view("esto no es un workbook"), Text("Registro"), c.fileName);
      ADD_FAILURE() << c.fileName << ": loaded";
    } catch (const std::exception& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("No se pudo abrir el archivo " + c.named, 0), 0u) << c.fileName << ": " << message;
    }
  }
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "fuera.xlsx"));
  // A good workbook loads under the fallback name, whatever the file is called.
  EXPECT_EQ(interface_.loadStudy(kernel::readFile(kForeign), Text("Registro"), "Otro nombre.xlsx").name(),
            Text("Registro"));
}

}  // namespace
}  // namespace sarvel::storage
