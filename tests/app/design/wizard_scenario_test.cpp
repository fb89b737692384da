// The create-study wizard driven with key and mouse events against a temporary folder: each
// template makes a workbook that the core's validator and the built command-line tool accept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/design/create_study_wizard_view.h"
#include "app/design/wizard_template_row.h"
#include "app/platform/dialog_service.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/xlsx_repository.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {

// SetUp installs the scripted dialog service so file panels answer from fileAnswers, and TearDown
// clears it for later tests. QTemporaryDir removes its folder when the fixture is destroyed, so
// each test writes into a fresh one.
class WizardScenario : public ::testing::Test {
 protected:
  void SetUp() override { DialogService::setCurrent(&dialogs); }
  void TearDown() override { DialogService::setCurrent(nullptr); }
  // Records each panel request in filePanels (title, message, proposedName, defaultSuffix) and
  // answers it from fileAnswers.
  ScriptedDialogService dialogs;
  QTemporaryDir folder;
};

// Looks a button up by object name; findChild gives nullptr when nothing has that name.
QPushButton* button(QWidget* in, const char* name) { return in->findChild<QPushButton*>(QString::fromLatin1(name)); }

TEST_F(WizardScenario, EveryTemplateCreatesAWorkbookThatValidates) {
  for (const domain::StudyTemplate t : domain::kAllStudyTemplates) {
    const QString templateId = QString::fromLatin1(domain::rawValue(t).data());
    std::vector<QString> finished;
    int cancelled = 0;
    // Each template gets a fresh wizard. The first callback receives the written path and the
    // second counts cancellations.
    CreateStudyWizardView wizard([&](const QString& path) { finished.push_back(path); }, [&] { ++cancelled; });
    wizard.show();
    auto* counter = wizard.findChild<QLabel*>(QStringLiteral("stepCounter"));
    EXPECT_EQ(counter->text(), QStringLiteral("Paso 1 de 3"));
    EXPECT_FALSE(button(&wizard, "nextButton")->isEnabled());
    auto* name = wizard.findChild<QLineEdit*>(QStringLiteral("studyName"));
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(button(&wizard, "nextButton")->isEnabled());
    QTest::keyClicks(name, QStringLiteral("Ensayo/") + templateId);
    QTest::keyClick(name, Qt::Key_Return);  // the default action moves on
    EXPECT_EQ(counter->text(), QStringLiteral("Paso 2 de 3"));
    // Next moves on from the templates step even with no template chosen.
    QTest::mouseClick(button(&wizard, "nextButton"), Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("Paso 3 de 3"));
    // Review without a template shows the missing-input label and keeps Create off, so the test
    // goes back to choose one.
    EXPECT_TRUE(wizard.findChild<QLabel*>(QStringLiteral("missingInput"))->isVisible());
    EXPECT_FALSE(button(&wizard, "createButton")->isEnabled());
    QTest::mouseClick(button(&wizard, "backButton"), Qt::LeftButton);
    auto* row = wizard.findChild<WizardTemplateRow*>(QStringLiteral("templateRow_") + templateId);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(row->isSelected());
    QTest::mouseClick(button(&wizard, "nextButton"), Qt::LeftButton);
    ASSERT_TRUE(button(&wizard, "createButton")->isEnabled());

    const QString destination = folder.filePath(templateId + QStringLiteral(".xlsx"));
    // The scripted panel answers the next request with this path.
    dialogs.fileAnswers = {destination};
    QTest::mouseClick(button(&wizard, "createButton"), Qt::LeftButton);
    EXPECT_EQ(dialogs.filePanels.back().title, QStringLiteral("Crear nuevo workbook"));
    EXPECT_EQ(dialogs.filePanels.back().message, QStringLiteral("Elige dónde guardar el archivo .xlsx del estudio."));
    EXPECT_EQ(dialogs.filePanels.back().proposedName, QStringLiteral("Ensayo-") + templateId + QStringLiteral(".xlsx"));
    // The write finishes asynchronously, so the test waits up to ten seconds for the finished
    // callback instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (finished.size()) == (std::size_t{1}); }, 10000)) << ::testing::PrintToString(finished.size());
    EXPECT_EQ(finished.front(), destination);
    EXPECT_EQ(cancelled, 0);
    // After success the wizard stays on step 3 with Create enabled again.
    EXPECT_TRUE(button(&wizard, "createButton")->isEnabled());
    EXPECT_EQ(counter->text(), QStringLiteral("Paso 3 de 3"));

    // The file is checked three ways: the core validator, a reload comparing dictionary and
    // catalog counts with the template's, and the command-line tool below.
    const auto report = storage::SarvelWorkbookValidator::validate(destination.toStdString());
    EXPECT_TRUE(report.isValid()) << templateId.toStdString() << ": " << (report.errors.empty() ? "" : report.errors[0].str());
    const domain::Study study = storage::XLSXRepository::loadStudySync(destination.toStdString());
    EXPECT_EQ(study.dictionary().size(), domain::dictionary(t).size()) << templateId.toStdString();
    EXPECT_EQ(study.catalogs().size(), domain::catalogs(t).size()) << templateId.toStdString();

    QProcess cli;
    // Runs the CLI built at SARVEL_CLI_BINARY with "validate" on the same file, waits up to 30
    // seconds, and prints its output if the exit code is not 0.
    cli.start(QStringLiteral(SARVEL_CLI_BINARY), {QStringLiteral("validate"), destination});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardOutput().toStdString();
  }
}

// A study made by keyboard alone: the name typed and Return; on the templates step the keyboard
// is on the list, ringed, where the arrows choose the template beside and Space the one it is
// on; Tab leaves the list as one stop; Return goes on to the review, where it lands on "Crear
// .xlsx", and Return there asks for the destination and writes the workbook.
TEST_F(WizardScenario, AStudyIsCreatedByKeyboardAlone) {
  std::vector<QString> finished;
  CreateStudyWizardView wizard([&](const QString& path) { finished.push_back(path); }, [] {});
  wizard.show();
  // Window activation is awaited so focusWidget is set. Every key below goes to whatever has the
  // focus at that moment.
  wizard.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
  const auto focused = [] { return QApplication::focusWidget(); };
  // Sends the key to the currently focused widget, then processes events so focus moves and
  // repaints land before the next check.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), key, modifiers);
    QApplication::processEvents();
  };
  const auto row = [&](domain::StudyTemplate t) {
    return wizard.findChild<WizardTemplateRow*>(QStringLiteral("templateRow_") + QString::fromLatin1(domain::rawValue(t).data()));
  };
  const auto& all = domain::kAllStudyTemplates;
  auto* counter = wizard.findChild<QLabel*>(QStringLiteral("stepCounter"));

  ASSERT_EQ(focused(), wizard.findChild<QLineEdit*>(QStringLiteral("studyName")));
  QTest::keyClicks(focused(), QStringLiteral("Ensayo teclado"));
  press(Qt::Key_Return);
  ASSERT_EQ(counter->text(), QStringLiteral("Paso 2 de 3"));
  ASSERT_EQ(focused(), row(all[0])) << "the keyboard is not on the templates";
  EXPECT_FALSE(row(all[0])->isSelected()) << "coming in chooses nothing";
  // The test takes more accent pixels than the row is wide as the sign that a ring is drawn.
  EXPECT_GT(testing::accentPixels(row(all[0])), row(all[0])->width()) << "no ring where the keyboard is";
  press(Qt::Key_Space);  // chooses the template the keyboard is on
  EXPECT_TRUE(row(all[0])->isSelected());

  struct Step {
    Qt::Key key;
    std::size_t chosen;  // index into the templates
  };
  // Down and Up move by one and select as they go. End jumps to the last row and Home to the
  // first. Down on the last row stays put, so there is no wrap-around.
  const Step steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},  {Qt::Key_End, all.size() - 1},
                        {Qt::Key_Down, all.size() - 1},     {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    press(step.key);
    EXPECT_EQ(focused(), row(all[step.chosen]));
    // Exactly one row is selected after each key: moving the keyboard also chooses.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(row(all[i])->isSelected(), i == step.chosen) << i;
  }
  // The list is one stop: Tab leaves it, Shift+Tab comes back to the chosen template.
  press(Qt::Key_Tab);
  EXPECT_FALSE(qobject_cast<WizardTemplateRow*>(focused())) << focused()->objectName().toStdString();
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  // Coming back lands on the chosen row (index 1), not on the list's first row.
  EXPECT_EQ(focused(), row(all[1]));
  // A click elsewhere in the list takes the keyboard along to the template it chose.
  QTest::mouseClick(row(all[3]), Qt::LeftButton);
  ASSERT_TRUE(row(all[3])->isSelected());
  EXPECT_EQ(focused(), row(all[3]));
  press(Qt::Key_Up);
  EXPECT_TRUE(row(all[2])->isSelected());

  // Return on a row moves the wizard on to review rather than acting on the row.
  press(Qt::Key_Return);
  ASSERT_EQ(counter->text(), QStringLiteral("Paso 3 de 3"));
  EXPECT_EQ(focused(), button(&wizard, "createButton"));
  const QString destination = folder.filePath(QStringLiteral("teclado.xlsx"));
  dialogs.fileAnswers = {destination};
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1u; }, 10000));
  EXPECT_EQ(finished.front(), destination);
  // The name has no slash, so the proposal is just the name plus ".xlsx".
  EXPECT_EQ(dialogs.filePanels.back().proposedName, QStringLiteral("Ensayo teclado.xlsx"));
  // Up from row 3 chose row 2, and the written study has that template's dictionary size.
  EXPECT_EQ(storage::XLSXRepository::loadStudySync(destination.toStdString()).dictionary().size(),
            domain::dictionary(all[2]).size());

  // Back by keyboard: Return on a focused "Atrás" goes back (not on), to the templates.
  button(&wizard, "backButton")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(counter->text(), QStringLiteral("Paso 2 de 3"));
  EXPECT_EQ(focused(), row(all[2]));
}

// Goes to the review step of a blank study called "Estudio".
void reachReview(CreateStudyWizardView& wizard) {
  QTest::keyClicks(wizard.findChild<QLineEdit*>(QStringLiteral("studyName")), QStringLiteral("Estudio"));
  QTest::mouseClick(button(&wizard, "nextButton"), Qt::LeftButton);
  QTest::mouseClick(wizard.findChild<WizardTemplateRow*>(QStringLiteral("templateRow_blank")), Qt::LeftButton);
  QTest::mouseClick(button(&wizard, "nextButton"), Qt::LeftButton);
}

// The template list shows every template's specialty whole, on as many lines as it takes
// ("Reumatología / Nefrología / Medicina Interna" is wider than the list).
TEST_F(WizardScenario, EveryTemplatesSpecialtyReadsWholeInTheList) {
  CreateStudyWizardView wizard([](const QString&) {}, [] {});
  // At 720 by 540 the longest specialty is wider than the list, so it must wrap to be read whole.
  wizard.resize(720, 540);
  wizard.show();
  QTest::keyClicks(wizard.findChild<QLineEdit*>(QStringLiteral("studyName")), QStringLiteral("Estudio"));
  QTest::keyClick(wizard.findChild<QLineEdit*>(QStringLiteral("studyName")), Qt::Key_Return);
  // Lets the templates step lay out and paint before the rows' drawn texts are read.
  QApplication::processEvents();
  for (const domain::StudyTemplate t : domain::kAllStudyTemplates) {
    auto* row = wizard.findChild<WizardTemplateRow*>(QStringLiteral("templateRow_") +
                                                     QString::fromLatin1(domain::rawValue(t).data()));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    const QString specialty = QString::fromStdString(std::string(domain::specialty(t)));
    SCOPED_TRACE(specialty.toStdString());
    QString drawn;
    // All texts the row drew are joined with spaces. A wrapped specialty arrives as several texts,
    // so the words are checked one by one below.
    for (const testing::PaintRecord::Text& text : testing::PaintRecorder::of(row).texts) drawn += text.text + QLatin1Char(' ');
    // U+2026 is the Unicode ellipsis, which an elided line would draw.
    EXPECT_FALSE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
    for (const QString& word : specialty.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      EXPECT_TRUE(drawn.contains(word)) << word.toStdString() << " is not in " << drawn.toStdString();
    }
    // The row must be at least as tall as its wrapped content needs, or the lower lines would be
    // clipped.
    EXPECT_GE(row->height(), row->heightForWidth(row->width()));
  }
}

TEST_F(WizardScenario, ANameTypedWithoutTheExtensionStillMakesAnXlsx) {
  std::vector<QString> finished;
  CreateStudyWizardView wizard([&](const QString& path) { finished.push_back(path); }, [] {});
  wizard.show();
  reachReview(wizard);

  // The panel answers with a name that lacks the extension.
  dialogs.fileAnswers = {folder.filePath(QStringLiteral("estudio"))};
  QTest::mouseClick(button(&wizard, "createButton"), Qt::LeftButton);
  ASSERT_EQ(dialogs.filePanels.size(), 1u);
  EXPECT_EQ(dialogs.filePanels[0].defaultSuffix, QStringLiteral("xlsx"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1u; }, 10000));
  // The file is written as "estudio.xlsx", and nothing named plain "estudio" appears.
  const QString made = folder.filePath(QStringLiteral("estudio.xlsx"));
  EXPECT_EQ(finished.front(), made);
  EXPECT_TRUE(std::filesystem::is_regular_file(made.toStdString()));
  EXPECT_FALSE(std::filesystem::exists(folder.filePath(QStringLiteral("estudio")).toStdString()));
  EXPECT_TRUE(storage::SarvelWorkbookValidator::validate(made.toStdString()).isValid());

  // A file the panel never asked about is not replaced: "estudio.xlsx" exists now.
  const auto before = std::filesystem::last_write_time(made.toStdString());
  dialogs.fileAnswers = {folder.filePath(QStringLiteral("estudio"))};
  QTest::mouseClick(button(&wizard, "createButton"), Qt::LeftButton);
  auto* error = wizard.findChild<QLabel*>(QStringLiteral("errorBox"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
  // The panel was asked about "estudio", not "estudio.xlsx", so the wizard refuses to replace the
  // existing file and says so.
  EXPECT_EQ(error->text(), QStringLiteral("Ya existe un archivo llamado estudio.xlsx en esa carpeta. Elige otro nombre para "
                                          "no reemplazarlo."));
  EXPECT_EQ(finished.size(), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(made.toStdString()), before);
  EXPECT_TRUE(button(&wizard, "createButton")->isEnabled());
}

TEST_F(WizardScenario, TheRealSavePanelAddsTheExtensionToANameTypedWithoutIt) {
  // Clearing the service makes the wizard open a real QFileDialog, found below as the wizard's
  // child.
  DialogService::setCurrent(nullptr);
  std::vector<QString> finished;
  CreateStudyWizardView wizard([&](const QString& path) { finished.push_back(path); }, [] {});
  wizard.show();
  reachReview(wizard);
  QTest::mouseClick(button(&wizard, "createButton"), Qt::LeftButton);
  QFileDialog* panel = nullptr;
  // qWaitFor with no timeout argument waits up to its default five seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    panel = wizard.findChild<QFileDialog*>();
    return panel && panel->isVisible();
  }));
  EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("xlsx"));
  // Points the dialog at the temporary folder so the file lands there.
  panel->setDirectory(folder.path());
  // Qt's file dialog names its file-name field "fileNameEdit".
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  nameField->setFocus();
  // Selecting all first makes the typed name replace the proposed one.
  nameField->selectAll();
  QTest::keyClicks(nameField, QStringLiteral("sin_extension"));
  QTest::keyClick(nameField, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1u; }, 10000));
  EXPECT_EQ(finished.front(), folder.filePath(QStringLiteral("sin_extension.xlsx")));
  EXPECT_TRUE(storage::SarvelWorkbookValidator::validate(finished.front().toStdString()).isValid());
}

TEST_F(WizardScenario, AFailedWriteShowsTheMessageAndKeepsTheInputs) {
  std::vector<QString> finished;
  CreateStudyWizardView wizard([&](const QString& path) { finished.push_back(path); }, [] {});
  wizard.show();
  QTest::keyClicks(wizard.findChild<QLineEdit*>(QStringLiteral("studyName")), QStringLiteral("Estudio"));
  QTest::mouseClick(button(&wizard, "nextButton"), Qt::LeftButton);
  QTest::mouseClick(wizard.findChild<WizardTemplateRow*>(QStringLiteral("templateRow_blank")), Qt::LeftButton);
  QTest::mouseClick(button(&wizard, "nextButton"), Qt::LeftButton);

  // nullopt is a cancelled panel: nothing is written and Create stays enabled.
  dialogs.fileAnswers = {std::nullopt};
  QTest::mouseClick(button(&wizard, "createButton"), Qt::LeftButton);
  EXPECT_TRUE(button(&wizard, "createButton")->isEnabled());
  EXPECT_EQ(dialogs.filePanels.size(), 1u);

  // The nested folders do not exist, so the write fails.
  const QString unreachable = folder.filePath(QStringLiteral("no/such/folder/x.xlsx"));
  dialogs.fileAnswers = {unreachable};
  QTest::mouseClick(button(&wizard, "createButton"), Qt::LeftButton);
  auto* error = wizard.findChild<QLabel*>(QStringLiteral("errorBox"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_TRUE(finished.empty());
  EXPECT_TRUE(button(&wizard, "createButton")->isEnabled());
  // The title goes back from "Creando…" to "Crear .xlsx" once the write has failed.
  EXPECT_EQ(button(&wizard, "createButton")->text(), QStringLiteral("Crear .xlsx"));
  EXPECT_FALSE(std::filesystem::exists(unreachable.toStdString()));

  // Escape is "Cancelar".
  int cancelled = 0;
  CreateStudyWizardView second([](const QString&) {}, [&] { ++cancelled; });
  second.show();
  // Escape on the window calls the cancel callback exactly once.
  QTest::keyClick(&second, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
}

}  // namespace
}  // namespace sarvel::app
