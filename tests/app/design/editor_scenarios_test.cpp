// The real screens and sheets driven with key and mouse events: add, edit, cancel and failed
// save of each editor, deprecation and removal with their confirmations, and the edits saved to
// a workbook and read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <map>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/design/catalog_editor_sheet.h"
#include "app/design/catalogs_view.h"
#include "app/design/content_unavailable_view.h"
#include "app/design/dictionary_view.h"
#include "app/design/variable_editor_sheet.h"
#include "app/platform/dialog_service.h"
#include "app/platform/theme.h"
#include "core/application/autosave_coordinator.h"
#include "core/domain/study_template.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/xlsx_repository.h"
#include "app/design/dictionary_table_model.h"
#include "app/study_window/status_bar_text.h"
#include <QHeaderView>
#include "design_fixtures.h"

namespace sarvel::app {
namespace {

using namespace testing;
using domain::Catalog;
using kernel::Text;

// A study window's session over a document, with the autosave on virtual time.
class ScreenTest : public ::testing::Test {
 protected:
  // Installs the scripted dialog service before each test, so every alert the screens raise is
  // recorded in dialogs.alerts instead of being shown. TearDown clears it again, so nothing
  // reaches this fixture's member once the test is gone.
  void SetUp() override { DialogService::setCurrent(&dialogs); }
  void TearDown() override { DialogService::setCurrent(nullptr); }

  // Builds the document, then an autosave coordinator on the fixture's manual scheduler and clock,
  // then the session over both. The session takes the document and the autosave, so they must
  // exist first. Each test here calls open once, before building any screen over the session.
  void open(domain::Study study) {
    document = std::make_unique<application::StudyDocument>(std::move(study));
    autosave = std::make_unique<application::AutosaveCoordinator>(scheduler, clock);
    session = std::make_unique<StudySession>(*document, *autosave, std::nullopt);
  }

  // Finds a named descendant of any depth. A missing name records a non-fatal failure that carries
  // the name, so a renamed object shows up in the output with the name that was looked for.
  template <typename T>
  static T* child(QWidget* in, const char* name) {
    T* found = in->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Presses the left mouse button on the named push button, so the screen reacts through the same
  // signal a user's click would fire.
  static void click(QWidget* in, const char* name) { QTest::mouseClick(child<QPushButton>(in, name), Qt::LeftButton); }

  // Replaces the whole text of a line edit with keystrokes. It focuses the field, selects all, and
  // erases the selection with Backspace, then types each character. For example, a field holding
  // "peso" typed with "talla" ends as "talla", not "pesotalla". The editors see typed input this
  // way, not a programmatic setText.
  static void type(QWidget* in, const char* name, const QString& text) {
    auto* line = child<QLineEdit>(in, name);
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
  }

  ScriptedDialogService dialogs;
  // Fixed starting instant for the manual clock, so any time-stamped text, such as the deprecation
  // report below, comes out the same on every run.
  kernel::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1741943100))};
  // The autosave is bound to this scheduler. No test here advances it.
  kernel::ManualScheduler scheduler{clock};
  std::unique_ptr<application::StudyDocument> document;
  std::unique_ptr<application::AutosaveCoordinator> autosave;
  std::unique_ptr<StudySession> session;
};

// Clicks the centre of the row's first cell in viewport coordinates, so the selection goes through
// the view's own mouse handling. The row is a view row after sorting, as the edit test relies on.
void clickRow(QTableView* table, int row) {
  const QRect rect = table->visualRect(table->model()->index(row, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

// Same as clickRow for a list widget: a click at the centre of the item's rectangle in the
// viewport.
void clickItem(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

TEST_F(ScreenTest, DictionaryAddWithTheKeyboardSelectsTheNewVariable) {
  open(study({variable("peso", "Antropometría")}, {Catalog{"GRADO", {"1", "2"}}}));
  DictionaryView view(*session, nullptr, clock);
  view.resize(1100, 600);
  view.show();
  // With no row selected, editing and deprecating start disabled.
  EXPECT_FALSE(child<QPushButton>(&view, "editButton")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(&view, "deprecateButton")->isEnabled());

  click(&view, "addButton");
  VariableEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  // The new draft's domain starts as the domain of the study's only variable.
  EXPECT_EQ(child<QLineEdit>(sheet, "domain")->text(), QStringLiteral("Antropometría"));
  // Typed with a space on each side; the lookup below finds "grado_nps", so the name is stored
  // trimmed.
  type(sheet, "variableName", QStringLiteral(" grado_nps "));
  type(sheet, "fieldLabel", QStringLiteral("Grado NPS"));
  auto* catalog = child<QComboBox>(sheet, "choicesCatalog");
  EXPECT_EQ(catalog->currentText(), QStringLiteral("Sin catálogo"));
  // The catalog is chosen by index, found from the entry's text, next to the "Sin catálogo" entry
  // checked above.
  catalog->setCurrentIndex(catalog->findText(QStringLiteral("GRADO")));
  child<QComboBox>(sheet, "fieldType")->setCurrentText(QStringLiteral("dropdown"));
  // A comma as decimal separator: "0,5" is read back below as textMin 0.5.
  type(sheet, "textMin", QStringLiteral("0,5"));
  // Return in a line edit of the sheet saves it; the sheet then goes away.
  QTest::keyClick(child<QLineEdit>(sheet, "textMin"), Qt::Key_Return);

  // qWaitFor keeps processing events until the sheet is gone, so a close that completes through
  // the event loop is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  const domain::VariableDef* added = document->study().variable("grado_nps");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->choicesCatalog, std::optional<Text>("GRADO"));
  EXPECT_EQ(added->fieldType, domain::FieldType::dropdown);
  EXPECT_EQ(added->textMin, std::optional<double>(0.5));
  // The undo label names the action and the new variable.
  EXPECT_EQ(document->nextUndoLabel(), std::optional<std::string>("Añadir variable grado_nps"));
  EXPECT_TRUE(dialogs.alerts.empty());
  EXPECT_TRUE(child<QPushButton>(&view, "editButton")->isEnabled());
  auto* table = child<QTableView>(&view, "dictionaryTable");
  const QModelIndexList selected = table->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  // The row's UserRole holds the variable name. The new variable is the one selected, which is
  // also why editing became enabled.
  EXPECT_EQ(selected.front().data(Qt::UserRole).toString(), QStringLiteral("grado_nps"));
  // Shown count against total: the added variable makes 2 of 2.
  EXPECT_EQ(view.subtitle(), QStringLiteral("2 de 2 variables"));
}

TEST_F(ScreenTest, DictionaryFailedSaveKeepsTheSheetAndCancelChangesNothing) {
  open(study({variable("peso")}));
  DictionaryView view(*session, nullptr, clock);
  view.show();
  // A copy taken now, to show at the end that neither the failed save nor either dismissal changed
  // the study.
  const domain::Study before = document->study();

  click(&view, "addButton");
  VariableEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  type(sheet, "variableName", QStringLiteral("peso"));
  type(sheet, "fieldLabel", QStringLiteral("Peso repetido"));
  type(sheet, "textMax", QStringLiteral("120"));
  // One scripted answer for the single error alert; 0 only acknowledges it.
  dialogs.alertAnswers = {0};
  click(sheet, "saveButton");
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("No se pudo modificar el diccionario"));
  EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Ya existe una variable llamada peso."));
  // A refused save keeps the same sheet open, with every typed field as it was.
  EXPECT_EQ(view.editorSheet(), sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(child<QLineEdit>(sheet, "fieldLabel")->text(), QStringLiteral("Peso repetido"));
  EXPECT_EQ(child<QLineEdit>(sheet, "textMax")->text(), QStringLiteral("120"));

  // A draft error, then Escape.
  type(sheet, "variableName", QStringLiteral("talla"));
  // With the name no longer taken, the non-numeric maximum is now the error. It is reported as a
  // draft error, with its own message.
  type(sheet, "textMax", QStringLiteral("alto"));
  dialogs.alertAnswers = {0};
  click(sheet, "saveButton");
  ASSERT_EQ(dialogs.alerts.size(), 2u);
  EXPECT_EQ(dialogs.alerts[1].message, QStringLiteral("Máximo debe ser un número."));
  // Escape in a field of the sheet cancels it.
  QTest::keyClick(child<QLineEdit>(sheet, "textMax"), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));

  // Closing the sheet's window is a dismissal too; a new opening starts from a fresh draft.
  click(&view, "addButton");
  sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  // A fresh draft: neither "peso" nor "talla" from the dismissed sheet survives.
  EXPECT_TRUE(child<QLineEdit>(sheet, "variableName")->text().isEmpty());
  type(sheet, "variableName", QStringLiteral("x"));
  // Closing the sheet's own window counts as a dismissal, like Escape.
  sheet->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  // The view model holds no editor once the sheet is gone.
  EXPECT_FALSE(view.viewModel().editor());
  EXPECT_EQ(document->study(), before);
  // Nothing was recorded: the failures and dismissals leave the undo stack empty.
  EXPECT_FALSE(document->canUndo());
}

TEST_F(ScreenTest, DictionaryEditRenamesAndDeprecateAsksFirst) {
  domain::VariableDef grado = variable("grado", "Endoscopia", "Grado");
  grado.choicesCatalog = "GRADO";
  // Stored as the number 10, and shown in the editor as "10".
  grado.textMin = 10;
  open(study({variable("peso", "Antropometría"), grado}, {Catalog{"GRADO", {"1"}}}));
  DictionaryView view(*session, nullptr, clock);
  view.resize(1100, 600);
  view.show();
  auto* table = child<QTableView>(&view, "dictionaryTable");
  clickRow(table, 0);  // sorted by name: grado, peso
  ASSERT_TRUE(child<QPushButton>(&view, "editButton")->isEnabled());

  click(&view, "editButton");
  VariableEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(child<QLineEdit>(sheet, "textMin")->text(), QStringLiteral("10"));
  EXPECT_EQ(child<QComboBox>(sheet, "choicesCatalog")->currentText(), QStringLiteral("GRADO"));
  type(sheet, "variableName", QStringLiteral("grado_total"));
  // Index 0 is "Sin catálogo", as the catalog test below lists, so the saved variable has no
  // choicesCatalog.
  child<QComboBox>(sheet, "choicesCatalog")->setCurrentIndex(0);
  // Index 1 of the frequency box saves the variable as longitudinal and not basal-only, as checked
  // below.
  child<QComboBox>(sheet, "frequency")->setCurrentIndex(1);
  child<QCheckBox>(sheet, "isIdentifier")->setFocus();
  // Space on the focused check box toggles it, so isIdentifier saves as true.
  QTest::keyClick(child<QCheckBox>(sheet, "isIdentifier"), Qt::Key_Space);
  click(sheet, "saveButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  ASSERT_EQ(document->study().dictionary().size(), 2u);
  // The dictionary was {peso, grado}. The renamed variable keeps index 1, so a rename keeps its
  // place even though the table shows names sorted.
  const domain::VariableDef& renamed = document->study().dictionary()[1];
  EXPECT_EQ(renamed.variableName, Text("grado_total"));
  EXPECT_FALSE(renamed.choicesCatalog);
  EXPECT_TRUE(renamed.isLongitudinal);
  EXPECT_FALSE(renamed.isBasalOnly);
  EXPECT_TRUE(renamed.isIdentifier);
  // The undo label names the variable as it was before the edit.
  EXPECT_EQ(document->nextUndoLabel(), std::optional<std::string>("Editar variable grado"));

  // Deprecation: "Cancelar" first, then "Deprecar" and "OK" on the report.
  dialogs.alertAnswers = {0};
  click(&view, "deprecateButton");
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Deprecar variable"));
  EXPECT_EQ(dialogs.alerts[0].message,
            QStringLiteral("La variable grado_total saldrá del DICCIONARIO. Sus datos se conservarán bajo una clave _deprecated_."));
  EXPECT_EQ(document->study().dictionary().size(), 2u);
  // Two answers: 1 confirms the deprecation, then 0 acknowledges the "Cambio aplicado" report.
  dialogs.alertAnswers = {1, 0};
  click(&view, "deprecateButton");
  ASSERT_EQ(dialogs.alerts.size(), 3u);
  EXPECT_EQ(dialogs.alerts[2].title, QStringLiteral("Cambio aplicado"));
  // The report's time stamp comes from the fixture's manual clock, which is why an exact string
  // can be expected.
  EXPECT_EQ(dialogs.alerts[2].message, QStringLiteral("grado_total deprecada el 2025-03-14T09-05-00Z."));
  // The deprecated variable leaves the dictionary; only peso remains.
  EXPECT_EQ(names(document->study().dictionary()), std::vector<std::string>{"peso"});
  // With the deprecated row gone, the deprecate button is disabled again.
  EXPECT_FALSE(child<QPushButton>(&view, "deprecateButton")->isEnabled());
  // Every scripted answer was used, so no extra or missing alert went unnoticed.
  EXPECT_EQ(dialogs.pendingAlertCount(), 0u);
}

// A type that keeps no missing code is refused for a variable whose values hold one, with the
// words a patch's check gives, whether an edit changes the type or an addition names values
// that a column of the workbook already holds; the study stays as it was, with nothing to undo.
TEST_F(ScreenTest, AVariableHoldingAMissingCodeIsNotGivenATypeThatKeepsNone) {
  // peso is made longitudinal so it can hold a value at a visit.
  domain::VariableDef peso = variable("peso", "Antropometría");
  peso.isBasalOnly = false;
  peso.isLongitudinal = true;
  // P1 holds two missing codes. One is a basal value under nota_vieja, a name not in the
  // dictionary. The other is peso at the 6M visit.
  const domain::Subject p1(domain::RecordID(Text("P1")),
                           {{Text("nota_vieja"), domain::ObservationValue::missing(domain::MissingCode::refused)}},
                           {domain::Visit{domain::Timepoint::m6,
                                          {{Text("peso"), domain::ObservationValue::missing(
                                                              domain::MissingCode::notApplicable)}}}});
  // Built directly rather than through study(), so the study can carry subject P1, with no
  // catalogs and the standard timepoints.
  open(domain::Study(kernel::Uuid::random(), "Estudio", {peso}, {}, domain::Timepoint::standard(), {p1}));
  DictionaryView view(*session, nullptr, clock);
  view.resize(1100, 600);
  view.show();
  const domain::Study before = document->study();
  // The ending shared by both refusal messages, naming the types that keep a code.
  const QString keepsNone =
      QStringLiteral(", y solo las de tipo numeric y calc guardan un código de dato perdido.");

  clickRow(child<QTableView>(&view, "dictionaryTable"), 0);
  click(&view, "editButton");
  VariableEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  // Changing the existing variable peso to text would turn its stored code into text, so the save
  // is refused.
  child<QComboBox>(sheet, "fieldType")->setCurrentText(QStringLiteral("text"));
  dialogs.alertAnswers = {0};
  click(sheet, "saveButton");
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("No se pudo modificar el diccionario"));
  // The message names the code, the variable, the timepoint, the patient and how the value would
  // read back.
  EXPECT_EQ(dialogs.alerts[0].message,
            QStringLiteral("El código de dato perdido -99 de 'peso' en 6M del paciente 'P1' se volvería a leer como "
                           "el texto '-99': la variable 'peso' es de tipo text") + keepsNone);
  // Refused like any failed save: the sheet stays open.
  EXPECT_EQ(view.editorSheet(), sheet);
  QTest::keyClick(child<QLineEdit>(sheet, "fieldLabel"), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));

  click(&view, "addButton");
  sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  // Adding nota_vieja gives a dictionary entry to a name whose values P1 already holds; the date
  // type is refused on those values.
  type(sheet, "variableName", QStringLiteral("nota_vieja"));
  type(sheet, "fieldLabel", QStringLiteral("Nota vieja"));
  child<QComboBox>(sheet, "fieldType")->setCurrentText(QStringLiteral("date"));
  dialogs.alertAnswers = {0};
  click(sheet, "saveButton");
  ASSERT_EQ(dialogs.alerts.size(), 2u);
  EXPECT_EQ(dialogs.alerts[1].message,
            QStringLiteral("El código de dato perdido -77 de 'nota_vieja' del paciente 'P1' se volvería a leer como "
                           "el número -77: la variable 'nota_vieja' es de tipo date") + keepsNone);
  QTest::keyClick(child<QLineEdit>(sheet, "fieldLabel"), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));

  // Neither refusal touched the study: it is equal to before, with nothing to undo and not marked
  // dirty.
  EXPECT_EQ(document->study(), before);
  EXPECT_FALSE(document->canUndo());
  EXPECT_FALSE(document->isDirty());

  // The types that keep a code are still taken.
  clickRow(child<QTableView>(&view, "dictionaryTable"), 0);
  click(&view, "editButton");
  sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  // calc is one of the types that keep a code, so this edit goes through. The alert count below
  // stays at 2.
  child<QComboBox>(sheet, "fieldType")->setCurrentText(QStringLiteral("calc"));
  click(sheet, "saveButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  EXPECT_EQ(document->study().variable(Text("peso"))->fieldType, domain::FieldType::calc);
  EXPECT_EQ(dialogs.alerts.size(), 2u);
}

TEST_F(ScreenTest, VariableEditorKeepsACatalogNameThatNoCatalogHas) {
  // A dropdown whose catalog name, VIEJO, matches none of the study's catalogs.
  domain::VariableDef old = variable("estadio", "", "Estadio", domain::FieldType::dropdown);
  old.choicesCatalog = "VIEJO";
  open(study({old}, {Catalog{"GRADO", {"1"}}}));
  DictionaryView view(*session, nullptr, clock);
  view.show();
  clickRow(child<QTableView>(&view, "dictionaryTable"), 0);
  click(&view, "editButton");
  VariableEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  auto* catalog = child<QComboBox>(sheet, "choicesCatalog");
  // Index -1: no entry is chosen, since VIEJO is not listed among the entries below.
  EXPECT_EQ(catalog->currentIndex(), -1);
  QStringList entries;
  for (int i = 0; i < catalog->count(); ++i) entries << catalog->itemText(i);
  EXPECT_EQ(entries, (QStringList{QStringLiteral("Sin catálogo"), QStringLiteral("GRADO")}));
  // Saving without touching the box keeps VIEJO. The unchosen box does not turn into "Sin
  // catálogo".
  click(sheet, "saveButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  EXPECT_EQ(document->study().dictionary()[0].choicesCatalog, std::optional<Text>("VIEJO"));
  EXPECT_FALSE(document->canUndo());  // saved unchanged: nothing recorded
}

TEST_F(ScreenTest, CatalogsEmptyStateThenAddWithValuesPerLine) {
  open(study({}));
  CatalogsView view(*session);
  view.resize(900, 600);
  view.show();
  // With no catalogs the empty state shows, the count reads zero, and there is nothing to edit.
  EXPECT_TRUE(child<ContentUnavailableView>(&view, "emptyState")->isVisible());
  EXPECT_EQ(child<QLabel>(&view, "countLabel")->text(), QStringLiteral("0 catálogos"));
  EXPECT_FALSE(child<QPushButton>(&view, "editButton")->isEnabled());

  click(&view, "addButton");
  CatalogEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  // keyClicks directly, since the new field starts empty. The spaces around the name are trimmed
  // in the saved catalog.
  QTest::keyClicks(child<QLineEdit>(sheet, "catalogName"), QStringLiteral("  GRADO "));
  auto* values = child<QPlainTextEdit>(sheet, "catalogValues");
  values->setFocus();
  QTest::keyClicks(values, QStringLiteral("Leve"));
  // Two Returns leave a blank line between the values, and the saved catalog drops it. "  Moderado
  // " is saved trimmed.
  QTest::keyClick(values, Qt::Key_Return);
  QTest::keyClick(values, Qt::Key_Return);
  QTest::keyClicks(values, QStringLiteral("  Moderado "));
  QTest::keyClick(values, Qt::Key_Return);
  QTest::keyClicks(values, QStringLiteral("Grave"));
  EXPECT_TRUE(sheet->isVisible());  // Return in the values editor is a new line
  // Return in the name field saves the sheet.
  QTest::keyClick(child<QLineEdit>(sheet, "catalogName"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  ASSERT_EQ(document->study().catalogs().size(), 1u);
  EXPECT_EQ(document->study().catalogs()[0], (Catalog{"GRADO", {"Leve", "Moderado", "Grave"}}));
  // Adding a catalog records the same kind of undo label as editing one.
  EXPECT_EQ(document->nextUndoLabel(), std::optional<std::string>("Editar catálogo GRADO"));
  // The new catalog becomes the selection, so its detail shows: name, value count and list.
  EXPECT_EQ(child<QLabel>(&view, "detailName")->text(), QStringLiteral("GRADO"));
  EXPECT_EQ(child<QLabel>(&view, "detailCount")->text(), QStringLiteral("3 valores permitidos"));
  EXPECT_EQ(child<QListWidget>(&view, "catalogValuesList")->count(), 3);
}

TEST_F(ScreenTest, CatalogsFailedSaveCancelAndRenameFromTheList) {
  open(study({}, {Catalog{"SEXO", {"H", "M"}}, Catalog{"GRADO", {"1"}}}));
  CatalogsView view(*session);
  view.resize(900, 600);
  view.show();
  // The placeholder's text counts the loaded catalogs.
  EXPECT_EQ(child<ContentUnavailableView>(&view, "unselectedState")->description(),
            QStringLiteral("La lista de la izquierda muestra los 2 catálogos cargados desde la hoja CATALOGOS."));
  // Row 0 is SEXO; after the rename the same position holds GENERO.
  clickItem(child<QListWidget>(&view, "catalogList"), 0);
  ASSERT_TRUE(child<QPushButton>(&view, "editButton")->isEnabled());

  // The detail pane's own edit button opens the editor over the selected catalog.
  click(&view, "detailEditButton");
  CatalogEditorSheet* sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  // The editor shows the catalog's values one per line.
  EXPECT_EQ(child<QPlainTextEdit>(sheet, "catalogValues")->toPlainText(), QStringLiteral("H\nM"));
  // A name of spaces only counts as empty and is refused.
  type(sheet, "catalogName", QStringLiteral("   "));
  dialogs.alertAnswers = {0};
  click(sheet, "saveButton");
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("No se pudo modificar CATALOGOS"));
  EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("El nombre del catálogo es obligatorio."));
  EXPECT_TRUE(sheet->isVisible());

  // The same sheet takes a corrected name; the save succeeds, so no alert is raised.
  type(sheet, "catalogName", QStringLiteral("GENERO"));
  click(sheet, "saveButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  ASSERT_EQ(document->study().catalogs().size(), 2u);
  EXPECT_EQ(document->study().catalogs()[0], (Catalog{"GENERO", {"H", "M"}})) << "in the renamed catalog's place";
  EXPECT_EQ(document->undoStack().size(), 1u);  // a rename is one step
  EXPECT_EQ(child<QLabel>(&view, "detailName")->text(), QStringLiteral("GENERO"));

  click(&view, "addButton");
  sheet = view.editorSheet();
  ASSERT_NE(sheet, nullptr);
  QTest::keyClicks(child<QLineEdit>(sheet, "catalogName"), QStringLiteral("NUEVO"));
  // Cancelling an add records nothing; the stack still holds only the rename.
  click(sheet, "cancelButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  EXPECT_EQ(document->undoStack().size(), 1u);

  // Undo takes the selected catalog away: the detail shows the placeholder, actions disabled.
  document->undo();
  EXPECT_TRUE(child<ContentUnavailableView>(&view, "unselectedState")->isVisible());
  EXPECT_FALSE(child<QPushButton>(&view, "removeButton")->isEnabled());
  // Redo brings the catalog back, and removal is enabled again.
  document->redo();
  EXPECT_TRUE(child<QPushButton>(&view, "removeButton")->isEnabled());
}

// A sheet over a screen holds the keyboard while it stands; cancelled, it gives the keyboard
// back to the control of the screen it was opened from, so the keys go on working without a
// click; saved, to the row of what it saved, in the screen's table.
TEST_F(ScreenTest, AClosedSheetGivesTheKeyboardBackToTheScreen) {
  open(study({variable("peso")}, {Catalog{"GRADO", {"1"}}}));
  DictionaryView dictionary(*session, nullptr, clock);
  CatalogsView catalogs(*session);
  // One scenario: which screen is opened, how to fetch its sheet once it exists, the key that
  // closes it, and the control that should get the keyboard back.
  struct Case {
    const char* name;
    QWidget* screen;
    std::function<QWidget*()> sheet;
    Qt::Key answer;        // Escape cancels, Return saves
    const char* landsOn;   // where the keyboard goes back to
  };
  // All three cases share one session. The Return case adds "talla", whose variable is checked
  // after the loop.
  const Case cases[] = {
      {"variable editor, Escape", &dictionary, [&] { return dictionary.editorSheet(); }, Qt::Key_Escape, "addButton"},
      {"variable editor, Return", &dictionary, [&] { return dictionary.editorSheet(); }, Qt::Key_Return,
       "dictionaryTable"},
      {"catalog editor, Escape", &catalogs, [&] { return catalogs.editorSheet(); }, Qt::Key_Escape, "addButton"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.screen->resize(1000, 600);
    c.screen->show();
    // The screen must be the active window before keyboard focus and key events reach it.
    c.screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.screen));
    auto* add = child<QPushButton>(c.screen, "addButton");
    add->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->hasFocus(); }));
    // Space on the focused button activates it, opening the sheet without the mouse.
    QTest::keyClick(add, Qt::Key_Space);
    QWidget* sheet = c.sheet();
    ASSERT_NE(sheet, nullptr);
    // Waits until the sheet is the active window and has a focused field, because the keys below
    // go to that field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet && sheet->focusWidget(); }));
    if (c.answer == Qt::Key_Return) {
      // The first focused field takes the name; the label is typed separately so the draft can be
      // saved.
      QTest::keyClicks(sheet->focusWidget(), QStringLiteral("talla"));
      type(sheet, "fieldLabel", QStringLiteral("Talla"));
    }
    // Escape cancels, Return saves.
    QTest::keyClick(sheet->focusWidget(), c.answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.sheet() == nullptr; }));
    auto* back = c.screen->findChild<QWidget*>(QString::fromLatin1(c.landsOn));
    ASSERT_NE(back, nullptr);
    // On failure, prints the object name of whatever holds the focus instead.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == back; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "(none)");
    // Only the table case also checks that the current row is the saved variable.
    if (auto* table = qobject_cast<QAbstractItemView*>(back)) {
      EXPECT_EQ(table->currentIndex().data(Qt::UserRole).toString(), QStringLiteral("talla"));
    }
  }
  EXPECT_NE(document->study().variable("talla"), nullptr);
}

TEST_F(ScreenTest, CatalogInUseAsksTwiceBeforeItGoes) {
  domain::VariableDef sexo = variable("sexo", "", "Sexo", domain::FieldType::radio);
  sexo.choicesCatalog = "SEXO";
  open(study({sexo}, {Catalog{"SEXO", {"H", "M"}}}));
  CatalogsView view(*session);
  view.show();
  clickItem(child<QListWidget>(&view, "catalogList"), 0);

  // The first alert is confirmed; the second alert warns that the catalog is in use.
  dialogs.alertAnswers = {1, 0};  // "Eliminar", then "Cancelar" in "Catálogo en uso"
  click(&view, "removeButton");
  ASSERT_EQ(dialogs.alerts.size(), 2u);
  EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Eliminar catálogo"));
  EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Se eliminará SEXO de CATALOGOS."));
  EXPECT_EQ(dialogs.alerts[1].title, QStringLiteral("Catálogo en uso"));
  EXPECT_EQ(dialogs.alerts[1].message,
            QStringLiteral("Hay variables que todavía referencian SEXO. Si lo eliminas igualmente, esas referencias "
                           "quedarán sin catálogo.\n\nQuedarán apuntando a un catálogo que no existe: sexo. Mientras "
                           "no las corrijas, el libro no será válido y no se harán checkpoints."));
  // Cancelling the second alert keeps the catalog, even though the first was confirmed.
  EXPECT_NE(document->study().catalog("SEXO"), nullptr);

  // Confirming both removes SEXO. The study then has no catalogs, so the empty state shows.
  dialogs.alertAnswers = {1, 1};
  click(&view, "removeButton");
  EXPECT_EQ(document->study().catalog("SEXO"), nullptr);
  EXPECT_EQ(document->nextUndoLabel(), std::optional<std::string>("Eliminar catálogo SEXO"));
  EXPECT_TRUE(child<ContentUnavailableView>(&view, "emptyState")->isVisible());
  EXPECT_EQ(dialogs.pendingAlertCount(), 0u);
}

TEST_F(ScreenTest, ForcedRemovalNamesTheVariablesLeftWithoutACatalogAndTheStatusLineSaysCheckpointsWait) {
  domain::VariableDef fumador = variable("fumador", "", "Fumador", domain::FieldType::radio);
  fumador.choicesCatalog = "TEMP";
  domain::VariableDef exfumador = variable("exfumador", "", "Exfumador", domain::FieldType::dropdown);
  exfumador.choicesCatalog = "TEMP";
  open(study({fumador, variable("peso"), exfumador}, {Catalog{"TEMP", {"Sí", "No"}}}));
  CatalogsView view(*session);
  view.show();
  clickItem(child<QListWidget>(&view, "catalogList"), 0);
  // Builds the status line from the study plus fixed save and version-control texts. Before the
  // removal it says nothing about waiting.
  const auto statusLine = [&] { return StatusBarText::line(document->study(), "guardado", "git local: checkpoint abc"); };
  EXPECT_EQ(statusLine().find("en espera"), std::string::npos);

  dialogs.alertAnswers = {1, 1};  // "Eliminar", then "Eliminar igualmente"
  click(&view, "removeButton");
  ASSERT_EQ(dialogs.alerts.size(), 2u);
  EXPECT_EQ(dialogs.alerts[1].title, QStringLiteral("Catálogo en uso"));
  EXPECT_EQ(dialogs.alerts[1].message,
            QStringLiteral("Hay variables que todavía referencian TEMP. Si lo eliminas igualmente, esas referencias "
                           "quedarán sin catálogo.\n\nQuedarán apuntando a un catálogo que no existe: fumador, exfumador. "
                           "Mientras no las corrijas, el libro no será válido y no se harán checkpoints."));
  EXPECT_EQ(document->study().catalog("TEMP"), nullptr);
  // After the forced removal, the version-control part is replaced by the waiting notice. It lists
  // the variables left without a catalog in dictionary order, skipping peso, which uses none.
  EXPECT_EQ(statusLine(), "0 sujetos \u00B7 3 variables \u00B7 " + std::to_string(document->study().timepoints().size()) +
                              " timepoints \u00B7 guardado \u00B7 git local: checkpoints en espera (variables sin "
                              "catálogo: fumador, exfumador)");
  // Undo brings TEMP back, and the line shows the given checkpoint text again.
  document->undo();  // mended: the git state shows again
  EXPECT_EQ(statusLine().find("en espera"), std::string::npos);
  EXPECT_NE(statusLine().find("git local: checkpoint abc"), std::string::npos);
}

TEST_F(ScreenTest, ReturnAndEscapeOnEveryRemovalAlertKeepTheStudy) {
  domain::VariableDef sexo = variable("sexo", "", "Sexo", domain::FieldType::radio);
  sexo.choicesCatalog = "SEXO";
  open(study({sexo, variable("peso")}, {Catalog{"SEXO", {"H", "M"}}}));
  const domain::Study before = document->study();
  // Member-function pointers, so one loop body answers each pending alert with Return, then with
  // Escape. Each press reports whether there was an alert to answer.
  const std::vector<std::pair<const char*, bool (ScriptedDialogService::*)()>> keys = {
      {"Return", &ScriptedDialogService::pressReturn}, {"Escape", &ScriptedDialogService::pressEscape}};
  for (const auto& [key, press] : keys) {
    SCOPED_TRACE(key);
    {
      DictionaryView dictionary(*session, nullptr, clock);
      dictionary.show();
      clickRow(child<QTableView>(&dictionary, "dictionaryTable"), 0);
      click(&dictionary, "deprecateButton");
      // With no scripted answers the alert stays pending until the test answers it.
      ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
      EXPECT_EQ(dialogs.alerts.back().title, QStringLiteral("Deprecar variable"));
      // Return on the confirmation is not "Deprecar", so no report follows and nothing changes.
      ASSERT_TRUE((dialogs.*press)());
      EXPECT_EQ(dialogs.pendingAlertCount(), 0u);  // no second alert: nothing was deprecated
    }
    {
      CatalogsView catalogs(*session);
      catalogs.show();
      clickItem(child<QListWidget>(&catalogs, "catalogList"), 0);
      click(&catalogs, "removeButton");
      ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
      EXPECT_EQ(dialogs.alerts.back().title, QStringLiteral("Eliminar catálogo"));
      ASSERT_TRUE((dialogs.*press)());
      EXPECT_EQ(dialogs.pendingAlertCount(), 0u);

      click(&catalogs, "removeButton");
      // Index 1, "Eliminar", on the first alert leads to the second alert, about the catalog in
      // use.
      ASSERT_TRUE(dialogs.answerAlert(1));  // "Eliminar": the catalog is in use, so it asks again
      ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
      EXPECT_EQ(dialogs.alerts.back().title, QStringLiteral("Catálogo en uso"));
      ASSERT_TRUE((dialogs.*press)());  // not "Eliminar igualmente"
      EXPECT_EQ(dialogs.pendingAlertCount(), 0u);
    }
    // After each key, on every alert, the study is unchanged and there is nothing to undo.
    EXPECT_EQ(document->study(), before);
    EXPECT_FALSE(document->canUndo());
  }

  // The real alert box: Return there is "Cancelar" too.
  DialogService::setCurrent(nullptr);
  CatalogsView catalogs(*session);
  catalogs.show();
  clickItem(child<QListWidget>(&catalogs, "catalogList"), 0);
  click(&catalogs, "removeButton");
  QWidget* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->inherits("QMessageBox")) box = w;
    }
    return box != nullptr;
  }));
  // Return on the real box cancels as well; the study is unchanged once the box is hidden.
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }));
  EXPECT_EQ(document->study(), before);
  DialogService::setCurrent(&dialogs);
}

// The catalogs screen of a study with one catalog, its editor opened with "Añadir".
class CatalogEditorTest : public ScreenTest {
 protected:
  // The base SetUp runs first, so the scripted dialogs are installed before the view exists. A
  // failed ASSERT here ends the test before its body runs.
  void SetUp() override {
    ScreenTest::SetUp();
    open(study({}, {Catalog{"SEXO", {"H", "M"}}}));
    view = std::make_unique<CatalogsView>(*session);
    view->show();
    click(view.get(), "addButton");
    sheet = view->editorSheet();
    ASSERT_NE(sheet, nullptr);
  }
  // Resets the view while the scripted dialog service is still installed.
  void TearDown() override {
    view.reset();
    ScreenTest::TearDown();
  }
  std::unique_ptr<CatalogsView> view;
  CatalogEditorSheet* sheet = nullptr;
};

TEST_F(CatalogEditorTest, ReturnSavesWhatWasTyped) {
  QTest::keyClicks(child<QLineEdit>(sheet, "catalogName"), QStringLiteral("GRADO"));
  auto* values = child<QPlainTextEdit>(sheet, "catalogValues");
  values->setFocus();
  QTest::keyClicks(values, QStringLiteral("Leve"));
  QTest::keyClick(values, Qt::Key_Return);  // a new line in the values, not "Guardar"
  QTest::keyClicks(values, QStringLiteral("Grave"));
  EXPECT_EQ(view->editorSheet(), sheet);
  QTest::keyClick(child<QLineEdit>(sheet, "catalogName"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->editorSheet() == nullptr; }));
  // The new catalog is appended after SEXO, with the blank-free value lines as typed.
  EXPECT_EQ(document->study().catalogs().back(), (Catalog{"GRADO", {"Leve", "Grave"}}));
}

TEST_F(CatalogEditorTest, DrawsOnPaperWithItsLabelApartFromItsField) {
  // Waits until the sheet is on screen, so the geometry and palette checked below are its laid-out
  // values.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  EXPECT_TRUE(sheet->autoFillBackground());
  // The sheet fills its background with the theme's paper colour.
  EXPECT_EQ(sheet->palette().color(sheet->backgroundRole()), Theme::color(ThemeColor::paper));

  auto* name = child<QLineEdit>(sheet, "catalogName");
  QLabel* label = nullptr;
  // The label is found by its text, since it has no object name to look up.
  for (QLabel* candidate : sheet->findChildren<QLabel*>()) {
    if (candidate->text() == QStringLiteral("Nombre")) label = candidate;
  }
  ASSERT_NE(label, nullptr);
  const QRect labelBox(label->mapTo(sheet, QPoint(0, 0)), label->size());
  const QRect fieldBox(name->mapTo(sheet, QPoint(0, 0)), name->size());
  // The gap from the end of the label's drawn text to the field must be at least 8 pixels. For
  // example, a label at x 12 whose text is 40 wide ends at 52, so the field must start at 60 or
  // more.
  EXPECT_GE(fieldBox.left() - (labelBox.left() + label->fontMetrics().horizontalAdvance(label->text())), 8)
      << "the label's text runs into its field";
  EXPECT_LT(labelBox.left(), fieldBox.left());
  // The two boxes overlap vertically, so the label sits on the field's row.
  EXPECT_GT(labelBox.bottom(), fieldBox.top()) << "on the field's row";
  EXPECT_LT(labelBox.top(), fieldBox.bottom());
}

TEST_F(ScreenTest, ACatalogIsSelectedOnlyByTheUser) {
  open(study({}, {Catalog{"SEXO", {"H", "M"}}, Catalog{"GRADO", {"1"}}, Catalog{"ESTADIO", {"I"}}}));
  CatalogsView view(*session);
  view.resize(900, 600);
  view.show();
  // The view must be the active window for Tab and the focus reasons below to behave as a user's
  // would.
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  auto* list = child<QListWidget>(&view, "catalogList");
  // Nothing is selected only when the view model, the list widget and the placeholder all agree.
  const auto nothingSelected = [&] {
    return !view.viewModel().selectedCatalog() && list->selectedItems().isEmpty() &&
           child<ContentUnavailableView>(&view, "unselectedState")->isVisible();
  };

  // Tab into the list.
  child<QPushButton>(&view, "addButton")->setFocus(Qt::OtherFocusReason);
  // Tabs from the add button, at most 8 times, until the list has focus. The bound stops the loop
  // if the list is never reached.
  for (int i = 0; i < 8 && QApplication::focusWidget() != list; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), list);
  // Reaching the list by Tab gives it focus but selects nothing.
  EXPECT_TRUE(nothingSelected());

  // The editor opened and closed with Escape gives the focus back; still nothing is selected.
  click(&view, "addButton");
  ASSERT_NE(view.editorSheet(), nullptr);
  list->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(child<QLineEdit>(view.editorSheet(), "catalogName"), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }));
  // Focus regained by window activation must not select a catalog either.
  list->setFocus(Qt::ActiveWindowFocusReason);
  EXPECT_TRUE(nothingSelected());

  // A keyboard move selects; so does a click.
  list->setFocus(Qt::TabFocusReason);
  // Down selects the first catalog, and the detail shows the selected name.
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_TRUE(view.viewModel().selectedCatalog().has_value());
  EXPECT_EQ(child<QLabel>(&view, "detailName")->text(), QString::fromStdString(view.viewModel().selectedCatalog()->str()));
  // A click on the third item selects ESTADIO: the list keeps the order the catalogs were given.
  clickItem(list, 2);
  EXPECT_EQ(view.viewModel().selectedCatalog(), std::optional<Text>("ESTADIO"));
}

TEST_F(ScreenTest, DuplicateNamesAreMarkedOnTheDictionaryScreen) {
  // Two variables share the name peso.
  open(study({variable("peso"), variable("talla"), variable("peso", "", "Peso otra vez")}));
  DictionaryView view(*session, nullptr, clock);
  view.resize(1100, 600);
  view.show();
  auto* banner = child<QLabel>(&view, "duplicatesBanner");
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), QStringLiteral("Nombre de variable repetido: peso. No se podrá guardar hasta que cada variable "
                                           "tenga un nombre único."));
  auto* table = child<QTableView>(&view, "dictionaryTable");
  ASSERT_EQ(table->model()->rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    const QModelIndex name = table->model()->index(row, DictionaryTableModel::variable);
    const bool repeated = name.data().toString() == QStringLiteral("peso");
    SCOPED_TRACE(name.data().toString().toStdString());
    // Only the repeated rows carry an icon and a tooltip naming the repeated variable.
    EXPECT_EQ(name.data(Qt::DecorationRole).isValid(), repeated);
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString().contains(QStringLiteral("más de una variable llamada peso")), repeated);
  }
  // Mended by a rename: the marks go.
  document->updateVariable("peso", variable("peso_kg"));
  EXPECT_FALSE(banner->isVisible());
  for (int row = 0; row < 3; ++row) {
    EXPECT_FALSE(table->model()->index(row, DictionaryTableModel::variable).data(Qt::DecorationRole).isValid());
  }
}

TEST_F(ScreenTest, TypeSymbolsDifferAndColumnsKeepTheirMinimumWidths) {
  open(study({variable("fuma", "", "Fuma", domain::FieldType::radio), variable("sintomas", "", "Síntomas", domain::FieldType::checkbox),
              variable("sexo", "", "Sexo", domain::FieldType::dropdown)}));
  DictionaryView view(*session, nullptr, clock);
  view.resize(1300, 600);
  view.show();
  auto* table = child<QTableView>(&view, "dictionaryTable");
  // Keyed by each row's type text, so three different types give three entries. The icons are
  // compared as 16-pixel images.
  std::map<QString, QImage> symbols;
  for (int row = 0; row < 3; ++row) {
    const QModelIndex type = table->model()->index(row, DictionaryTableModel::type);
    symbols[type.data().toString()] = type.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
  }
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_FALSE(symbols[QStringLiteral("radio")].isNull());
  EXPECT_NE(symbols[QStringLiteral("radio")], symbols[QStringLiteral("checkbox")]);
  EXPECT_NE(symbols[QStringLiteral("radio")], symbols[QStringLiteral("dropdown")]);

  QHeaderView* header = table->horizontalHeader();
  // Minimum widths of columns 0 to 5.
  const int minimums[] = {160, 200, 120, 100, 100, 140};
  for (int column = 0; column < 6; ++column) {
    SCOPED_TRACE(column);
    // Asking for 40 leaves each column at its minimum: column 0 stays 160. Asking for the minimum
    // plus 50, column 0 becomes exactly 210.
    header->resizeSection(column, 40);  // as a drag of the column's edge far to the left
    EXPECT_EQ(header->sectionSize(column), minimums[column]);
    header->resizeSection(column, minimums[column] + 50);
    EXPECT_EQ(header->sectionSize(column), minimums[column] + 50);
  }
}

TEST_F(ScreenTest, EditsMadeOnTheScreensAreSavedAndReadBackFromTheWorkbook) {
  // The temporary folder and the workbook are removed when the test ends.
  QTemporaryDir folder;
  const std::filesystem::path workbook = folder.filePath(QStringLiteral("estudio.xlsx")).toStdString();
  // A real workbook from a study template, with record_id as the identifier column, then loaded as
  // the session's study.
  storage::XLSXCreator::create(domain::blueprint(domain::StudyTemplate::raBiologics, "Estudio", std::nullopt, std::nullopt),
                               workbook, Text("record_id"));
  open(storage::XLSXRepository::loadStudySync(workbook));
  // The first catalog's name before the rename, to show afterwards that the saved workbook no
  // longer has it.
  const std::string firstCatalog = document->study().catalogs().front().name.str();
  {
    DictionaryView dictionary(*session, nullptr, clock);
    dictionary.show();
    click(&dictionary, "addButton");
    type(dictionary.editorSheet(), "variableName", QStringLiteral("nota_libre"));
    type(dictionary.editorSheet(), "fieldLabel", QStringLiteral("Nota libre"));
    click(dictionary.editorSheet(), "saveButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dictionary.editorSheet() == nullptr; }));
  }
  {
    CatalogsView catalogs(*session);
    catalogs.show();
    // The list's first row is the study's first catalog, the one whose name was saved above.
    clickItem(child<QListWidget>(&catalogs, "catalogList"), 0);
    click(&catalogs, "editButton");
    type(catalogs.editorSheet(), "catalogName", QStringLiteral("RENOMBRADO"));
    click(catalogs.editorSheet(), "saveButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogs.editorSheet() == nullptr; }));
  }
  // The variables that used the renamed catalog followed it: the workbook stays valid, so
  // checkpoints go on.
  std::vector<Text> followers;
  // Collects the variables whose choicesCatalog now reads the new name.
  for (const domain::VariableDef& v : document->study().dictionary()) {
    if (v.choicesCatalog == std::optional<Text>("RENOMBRADO")) followers.push_back(v.variableName);
  }
  EXPECT_FALSE(followers.empty());
  // Writes the edited study over the same file, then validates it and reads it back.
  storage::XLSXRepository().saveStudy(document->study(), workbook);
  const auto report = storage::SarvelWorkbookValidator::validate(workbook);
  EXPECT_TRUE(report.isValid()) << (report.errors.empty() ? "" : report.errors.front().str());
  const domain::Study back = storage::XLSXRepository::loadStudySync(workbook);
  // The round trip keeps the dictionary and the catalogs equal to what the screens produced.
  EXPECT_EQ(back.dictionary(), document->study().dictionary());
  EXPECT_EQ(back.catalogs(), document->study().catalogs());
  EXPECT_NE(back.variable("nota_libre"), nullptr);
  EXPECT_NE(back.catalog("RENOMBRADO"), nullptr);
  EXPECT_EQ(back.catalog(firstCatalog), nullptr);
}

}  // namespace
}  // namespace sarvel::app
