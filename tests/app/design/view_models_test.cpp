// The dictionary and catalogs screens' decisions without a window: rows, search, sort, cells,
// enabling by name, the editor's save through the study document with its undo labels, and the
// alerts' optional fields.
#include <gtest/gtest.h>

#include <QLocale>
#include <limits>

#include "app/design/catalogs_view_model.h"
#include "app/design/dictionary_view_model.h"
#include "core/domain/branching_expression.h"
#include "design_fixtures.h"

namespace sarvel::app {
namespace {

using namespace testing;
using domain::Catalog;
using domain::VariableDef;
using kernel::Text;

// Fixture for the dictionary tests: each one gets a fixed manual clock, so the deprecation stamp
// in the model's messages is the same on every run.
class DictionaryViewModelTest : public ::testing::Test {
 protected:
  // The clock starts at a fixed count of seconds since the epoch; the deprecation test expects
  // exactly this instant, written into its message.
  DictionaryViewModelTest() : clock(std::chrono::system_clock::time_point(std::chrono::seconds(1741943100))) {}
  kernel::ManualClock clock;  // 2025-03-14 09:05:00 UTC
};

// With no variables the texts still show counts of zero, and nothing can be edited because no
// selection exists.
TEST_F(DictionaryViewModelTest, EmptyDictionary) {
  application::StudyDocument document(study({}));
  DictionaryViewModel model(document, clock);
  EXPECT_TRUE(model.rows().empty());
  EXPECT_EQ(model.subtitle(), "0 de 0 variables");
  EXPECT_EQ(model.countText(), "0 variables");
  EXPECT_FALSE(model.canEditSelection());
  // Adding works without a selection. With no variable to borrow a domain from, the draft's domain
  // stays empty.
  model.openAdd();
  ASSERT_TRUE(model.editor());
  EXPECT_TRUE(model.editor()->isAdd());
  EXPECT_EQ(model.editor()->draft.domain, "");
}

// The search matches against name, label and domain, folding letter case but not accents, and it
// is not trimmed, so a lone space is a real filter.
TEST_F(DictionaryViewModelTest, SearchIsCaseInsensitiveOverNameLabelAndDomainAndUntrimmed) {
  application::StudyDocument document(study({variable("peso", "Antropometría", "Peso corporal"),
                                             variable("talla", "Antropometría", "Talla"),
                                             variable("nps_total", "Endoscopia", "Nasal polyp score"),
                                             variable("pcr", "Analítica", "Proteína C reactiva")}));
  // The model reads the document it is given, so every case below filters the same four variables.
  DictionaryViewModel model(document, clock);
  struct Case {
    QString search;
    std::vector<std::string> rows;
  };
  // With an empty search all four rows show, in the default ascending natural order by name.
  const Case cases[] = {
      {"", {"nps_total", "pcr", "peso", "talla"}},
      {"PESO", {"peso"}},
      {"antropometría", {"peso", "talla"}},
      {"antropometria", {}},  // accents count
      {"polyp", {"nps_total"}},
      {" ", {"nps_total", "pcr", "peso"}},  // labels holding a space
      {"zzz", {}},
  };
  // The search text is replaced on each pass, not combined with the one before, so each case is
  // checked on its own.
  for (const Case& c : cases) {
    model.setSearchText(c.search);
    EXPECT_EQ(names(model.rows()), c.rows) << c.search.toStdString();
  }
  // The subtitle counts the visible rows out of the total. The count text always gives the total,
  // whatever the search.
  model.setSearchText("antropometría");
  EXPECT_EQ(model.subtitle(), "2 de 4 variables");
  EXPECT_EQ(model.countText(), "4 variables");
}

// Choosing a sort key sorts ascending. Choosing the key already in use reverses it. Ties keep the
// order the earlier sort left.
TEST_F(DictionaryViewModelTest, SortsLikeAFileBrowserAndFlipsOnASecondChoice) {
  // Collation follows the default locale. Under Spanish, "ítem3" falls between "Item2" and
  // "item10", and the digits compare by value.
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
  application::StudyDocument document(study({variable("item10", "B", "zeta"), variable("Item2", "a", "Alfa"),
                                             variable("item1", "B", "beta"), variable("ítem3", "", "alfa")}));
  // The model starts sorted by name, ascending.
  DictionaryViewModel model(document, clock);
  EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"item1", "Item2", "ítem3", "item10"}));
  // Name is already the active key, so choosing it again reverses the order at once: descending.
  model.sortBy(DictionaryViewModel::SortKey::variableName);
  EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"item10", "ítem3", "Item2", "item1"}));
  // Domains compare without letter case, so "a" sorts before "B". Within "B", item10 stays ahead
  // of item1, as the descending name sort left them.
  model.sortBy(DictionaryViewModel::SortKey::domain);
  // Domain ascending ("" < "a" < "B"); equal domains keep the earlier key (name, descending).
  EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"ítem3", "Item2", "item10", "item1"}));
  // Labels zeta, Alfa, beta, alfa: Alfa and alfa tie, so ítem3 (domain "") comes first, then
  // Item2, then beta and zeta.
  model.sortBy(DictionaryViewModel::SortKey::fieldLabel);
  // "Alfa" and "alfa" compare equal: the next keys decide (domain "" before "a").
  EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"ítem3", "Item2", "item1", "item10"}));
  // Puts the C locale back as the default so later tests do not inherit Spanish collation. It
  // comes after EXPECTs only, so it runs even when one of them fails.
  QLocale::setDefault(QLocale::c());
}

// Under a C or POSIX locale (LANG=C.UTF-8, a bare container, a service) the order must stay
// natural: digits by value, letter case ignored.
TEST_F(DictionaryViewModelTest, SortIsNaturalUnderTheCLocale) {
  // LANG is saved here so it can be put back at the end of the test.
  const QByteArray lang = qgetenv("LANG");
  // The environment and Qt's default locale are both set to C, the case the natural order must
  // survive.
  qputenv("LANG", "C.UTF-8");
  QLocale::setDefault(QLocale::c());
  application::StudyDocument document(study({variable("Item10", "", "b10"), variable("item2", "", "B2"),
                                             variable("Item1", "", "b1"), variable("Item20", "", "B20")}));
  DictionaryViewModel model(document, clock);
  // Item1, item2, Item10, Item20: the digits compare as numbers, and the lowercase item2 still
  // sits between the ones.
  EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"Item1", "item2", "Item10", "Item20"}));
  model.sortBy(DictionaryViewModel::SortKey::fieldLabel);
  // The labels b1, B2, b10, B20 sort the same way as the names, so the row order does not change.
  EXPECT_EQ(names(model.rows()), (std::vector<std::string>{"Item1", "item2", "Item10", "Item20"}));
  qputenv("LANG", lang);
}

// "peso" appears three times and "talla" twice. Each is listed once, and imc, which is unique, is
// left out.
TEST_F(DictionaryViewModelTest, DuplicateNamesAreListedForTheWarning) {
  application::StudyDocument document(
      study({variable("peso"), variable("talla"), variable("peso"), variable("imc"), variable("talla"), variable("peso")}));
  DictionaryViewModel model(document, clock);
  EXPECT_EQ(model.duplicateNames(), (std::vector<Text>{"peso", "talla"}));
  EXPECT_EQ(model.duplicatesWarning(),
            "Nombres de variable repetidos: peso, talla. No se podrá guardar hasta que cada variable tenga un nombre "
            "único.");
  // The model is not rebuilt. It reads the replaced study from the document. Names differing only
  // in case do not count as duplicates.
  document.replace(study({variable("peso"), variable("Peso")}));  // letter case makes another name
  EXPECT_TRUE(model.duplicateNames().empty());
  EXPECT_EQ(model.duplicatesWarning(), "");
}

// The cell shows a catalog reference first, then a range of both bounds, then a formula. A case
// with none of them gives an empty text.
TEST_F(DictionaryViewModelTest, CatalogOrRangeCell) {
  VariableDef withCatalog = variable("grado");
  withCatalog.choicesCatalog = "GRADO";
  withCatalog.textMin = 0;
  withCatalog.textMax = 3;
  VariableDef range = variable("tas");
  range.textMin = 0;
  range.textMax = 120;
  range.unit = "mmHg";
  VariableDef noUnit = variable("x");
  noUnit.textMin = 0.5;
  noUnit.textMax = 10;
  // Only one bound is set, which is not enough for a range, so the formula is shown instead.
  VariableDef oneBoundAndFormula = variable("imc");
  oneBoundAndFormula.textMax = 60;
  oneBoundAndFormula.calcFormula = domain::CalcFormula::make(Text("[peso] / [talla]"));
  // A catalog name that is empty counts as no catalog, so the cell is empty rather than "-> ".
  VariableDef emptyCatalog = variable("e");
  emptyCatalog.choicesCatalog = "";
  // Infinity and huge values are printed in a short numeric form ("-inf", "1e+300"), not in full
  // digits.
  VariableDef infinite = variable("inf");
  infinite.textMin = -std::numeric_limits<double>::infinity();
  infinite.textMax = 1e300;
  struct Case {
    VariableDef v;
    std::string text;
  };
  // The "-> GRADO" case has bounds set too, but the catalog reference still wins over the range.
  const Case cases[] = {{withCatalog, "-> GRADO"},
                        {range, "[0, 120] mmHg"},
                        {noUnit, "[0.5, 10]"},
                        {oneBoundAndFormula, "= [peso] / [talla]"},
                        {emptyCatalog, ""},
                        {variable("plain"), ""},
                        {infinite, "[-inf, 1e+300]"}};
  for (const Case& c : cases) EXPECT_EQ(DictionaryViewModel::catalogOrRange(c.v), c.text) << c.v.variableName;

  // The fixture's default variable shows as basal. Setting the longitudinal flag on top of it
  // gives longitudinal, and clearing the basal flag gives none.
  VariableDef both = variable("b");
  both.isLongitudinal = true;
  VariableDef neither = variable("n");
  neither.isBasalOnly = false;
  EXPECT_EQ(DictionaryViewModel::frequencyCell(both), DictionaryViewModel::FrequencyCell::longitudinal);
  EXPECT_EQ(DictionaryViewModel::frequencyCell(neither), DictionaryViewModel::FrequencyCell::none);
  EXPECT_EQ(DictionaryViewModel::frequencyCell(variable("c")), DictionaryViewModel::FrequencyCell::basal);
}

// The domain offered for a new variable comes from the selection. With no selection, it is the
// first non-empty domain in dictionary order.
TEST_F(DictionaryViewModelTest, DefaultDomainForAdd) {
  application::StudyDocument document(study({variable("a", ""), variable("b", "Analítica"), variable("c", "Imagen")}));
  DictionaryViewModel model(document, clock);
  EXPECT_EQ(model.defaultDomainForAdd(), "Analítica");  // no selection: first non-empty domain
  model.select("c");
  EXPECT_EQ(model.defaultDomainForAdd(), "Imagen");
  model.select("a");
  // The selected variable's domain is used even when it is empty. The code does not fall back to
  // another domain.
  EXPECT_EQ(model.defaultDomainForAdd(), "");  // the selected variable's empty domain
  // A selected name that matches no variable is treated like no selection.
  model.select("gone");
  EXPECT_EQ(model.defaultDomainForAdd(), "Analítica");
}

// The selection is held as a name, not a row. Filters and edits can leave it unresolved without
// clearing it.
TEST_F(DictionaryViewModelTest, SelectionIsANameThatSurvivesSearchAndUndo) {
  application::StudyDocument document(study({variable("peso"), variable("talla")}));
  DictionaryViewModel model(document, clock);
  model.select("talla");
  model.setSearchText("peso");
  EXPECT_TRUE(model.canEditSelection());  // hidden by the search, still resolved
  // Renaming the selected variable behind the model leaves the old name selected. It can no longer
  // be edited, because nothing by that name exists.
  document.updateVariable("talla", variable("altura"));
  EXPECT_FALSE(model.canEditSelection());
  EXPECT_EQ(model.selectedVariable(), std::optional<Text>("talla"));
  // Undoing brings "talla" back, so the kept name resolves again and the editor opens on it.
  document.undo();
  EXPECT_TRUE(model.canEditSelection());
  model.openEdit();
  ASSERT_TRUE(model.editor());
  EXPECT_EQ(model.editor()->originalName, std::optional<Text>("talla"));
}

// All outcomes of saving share one document, so each step starts from the state the step before it
// left.
TEST_F(DictionaryViewModelTest, SaveAddsEditsRenamesAndFailsWithTheMutationMessages) {
  application::StudyDocument document(study({variable("peso", "Antropometría"), variable("talla")}));
  DictionaryViewModel model(document, clock);

  model.openAdd();
  VariableDraft draft = model.editor()->draft;
  // Surrounding spaces are trimmed, so the variable is stored and selected as "imc".
  draft.variableName = " imc ";
  draft.fieldLabel = "IMC";
  // A successful save closes the editor and selects the saved name. An added variable goes at the
  // end of the dictionary.
  ASSERT_TRUE(model.saveVariable(*model.editor(), draft));
  EXPECT_FALSE(model.editor());
  EXPECT_EQ(model.selectedVariable(), std::optional<Text>("imc"));
  EXPECT_EQ(document.study().dictionary().back().variableName, Text("imc"));
  EXPECT_EQ(document.nextUndoLabel(), std::optional<std::string>("Añadir variable imc"));

  // Adding an existing name: the editor stays open and the study is unchanged.
  model.openAdd();
  // The state is copied so its id can be checked after the failed save, showing that the same
  // editor stayed open.
  const VariableEditorState addState = *model.editor();
  draft = addState.draft;
  draft.variableName = "peso";
  draft.fieldLabel = "Otra";
  const domain::Study before = document.study();
  EXPECT_FALSE(model.saveVariable(addState, draft));
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("Ya existe una variable llamada peso."));
  EXPECT_EQ(model.editor()->id, addState.id);
  // The failed save did not reach the document at all: the whole study compares equal.
  EXPECT_EQ(document.study(), before);
  // The error and the editor are cleared before the next step, which opens its own editor.
  model.dismissError();
  model.closeEditor();

  // Draft error: the draft's own message.
  model.select("peso");
  model.openEdit();
  draft = model.editor()->draft;
  // The draft's own check rejects a bound that is not a number, before the document is touched.
  draft.textMin = "mucho";
  EXPECT_FALSE(model.saveVariable(*model.editor(), draft));
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("Mínimo debe ser un número."));
  model.dismissError();

  // Rename keeps the entry's place and is labelled with the earlier name.
  draft = model.editor()->draft;
  draft.variableName = "peso_kg";
  ASSERT_TRUE(model.saveVariable(*model.editor(), draft));
  // The renamed entry stays first. The undo label uses the name the variable had before the save.
  EXPECT_EQ(names(document.study().dictionary()), (std::vector<std::string>{"peso_kg", "talla", "imc"}));
  EXPECT_EQ(document.nextUndoLabel(), std::optional<std::string>("Editar variable peso"));
  EXPECT_EQ(model.selectedVariable(), std::optional<Text>("peso_kg"));

  // Saving unchanged closes the editor and records nothing.
  model.openEdit();
  // The undo depth is taken first, so the test can show that an unchanged save adds nothing to
  // undo.
  const std::size_t depth = document.undoStack().size();
  ASSERT_TRUE(model.saveVariable(*model.editor(), model.editor()->draft));
  EXPECT_EQ(document.undoStack().size(), depth);
  EXPECT_FALSE(model.editor());

  // The edited variable disappeared while the editor was open.
  model.openEdit();
  const VariableEditorState stale = *model.editor();
  document.undo();
  // Saving the stale state fails with a not-found message naming the editor's original name.
  EXPECT_FALSE(model.saveVariable(stale, stale.draft));
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("No existe ninguna variable llamada peso_kg."));
}

// A name whose column of the patients sheet would read back as another variable's is refused
// before it reaches the document, whichever of the two comes second; a workbook that already
// holds such a pair does not stop edits of other variables.
TEST_F(DictionaryViewModelTest, ANameThePatientsSheetWouldReadAsAnotherVariablesIsRefused) {
  // A name made of an existing variable's name, an underscore and a visit would read back from the
  // wide sheet as that variable at that visit.
  application::StudyDocument document(study({variable("v005"), variable("peso")}));
  DictionaryViewModel model(document, clock);
  const domain::Study before = document.study();
  struct Case {
    const char* name;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"v005_6M", "La variable 'v005_6M' no se volvería a leer como ella misma: su columna 'v005_6M' de "
                  "PACIENTES_WIDE se leería como 'v005' en 6M."},
      {"peso_BASAL", "se leería como 'peso' en BASAL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.openAdd();
    VariableDraft draft = model.editor()->draft;
    draft.variableName = c.name;
    draft.fieldLabel = "Etiqueta";
    EXPECT_FALSE(model.saveVariable(*model.editor(), draft));
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_NE(model.errorMessage()->find(c.message), std::string::npos) << *model.errorMessage();
    // The refused add leaves the editor open, so the user can correct the name.
    EXPECT_TRUE(model.editor().has_value());
    EXPECT_EQ(document.study(), before);
    model.dismissError();
    model.closeEditor();
  }

  // Renaming onto such a name is refused the same way; a name that reads back is taken.
  model.select("peso");
  model.openEdit();
  VariableDraft draft = model.editor()->draft;
  // Renaming onto such a name is refused like adding one. "12M" reads as a visit, while "12" alone
  // does not, so "peso_12" is accepted.
  draft.variableName = "v005_12M";
  EXPECT_FALSE(model.saveVariable(*model.editor(), draft));
  EXPECT_EQ(document.study(), before);
  model.dismissError();
  // The same editor is reused after dismissing the error, and only its name changes.
  draft.variableName = "peso_12";
  EXPECT_TRUE(model.saveVariable(*model.editor(), draft));

  // The pair read from a workbook as it is: another variable can still be edited.
  application::StudyDocument received(study({variable("v005"), variable("v005_6M"), variable("talla")}));
  DictionaryViewModel other(received, clock);
  other.select("talla");
  other.openEdit();
  draft = other.editor()->draft;
  draft.fieldLabel = "Talla (cm)";
  // If this save fails, the model's error text is printed alongside the failure.
  EXPECT_TRUE(other.saveVariable(*other.editor(), draft)) << other.errorMessage().value_or("");
}

// Deprecation takes two calls: a request sets a pending variable, and the confirmation or the
// cancel clears it.
TEST_F(DictionaryViewModelTest, DeprecationAsksThenRemovesAndReportsTheStamp) {
  application::StudyDocument document(study({variable("peso"), variable("talla")}));
  DictionaryViewModel model(document, clock);
  model.select("peso");
  model.requestDeprecation();
  ASSERT_TRUE(model.variablePendingDeprecation());
  // Cancelling changes nothing in the document: both variables remain.
  model.cancelDeprecation();
  EXPECT_FALSE(model.variablePendingDeprecation());
  EXPECT_EQ(document.study().dictionary().size(), 2u);

  model.requestDeprecation();
  // Confirming removes the variable and clears the selection. It reports the fixture clock's
  // instant, written with hyphens where the colons would be.
  model.deprecatePendingVariable();
  EXPECT_FALSE(model.variablePendingDeprecation());
  EXPECT_FALSE(model.selectedVariable());
  EXPECT_EQ(model.deprecationMessage(), std::optional<std::string>("peso deprecada el 2025-03-14T09-05-00Z."));
  EXPECT_EQ(names(document.study().dictionary()), (std::vector<std::string>{"talla"}));
  EXPECT_EQ(document.nextUndoLabel(), std::optional<std::string>("Deprecar variable peso"));

  // A variable gone before the confirmation: error, selection kept.
  model.select("talla");
  model.requestDeprecation();
  document.updateVariable("talla", variable("altura"));
  // The confirmation fails with a not-found error and clears the pending state, but keeps the
  // selection.
  model.deprecatePendingVariable();
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("No existe ninguna variable llamada talla."));
  EXPECT_EQ(model.selectedVariable(), std::optional<Text>("talla"));
  EXPECT_FALSE(model.variablePendingDeprecation());
}

// Catalog tests need no clock, because the catalogs model takes only the document.
TEST(CatalogsViewModel, EmptyAndUnselectedTexts) {
  application::StudyDocument empty(study({}));
  CatalogsViewModel none(empty);
  EXPECT_EQ(none.countText(), "0 catálogos");
  EXPECT_FALSE(none.canEditSelection());

  // The description counts the catalogs loaded into the document.
  application::StudyDocument document(study({}, {Catalog{"SEXO", {"H", "M"}}, Catalog{"GRADO", {"1", "2", "3"}}}));
  CatalogsViewModel model(document);
  EXPECT_EQ(model.unselectedDescription(), "La lista de la izquierda muestra los 2 catálogos cargados desde la hoja CATALOGOS.");
  model.select("GRADO");
  EXPECT_TRUE(model.canEditSelection());
  model.openEdit();
  // The editor shows a catalog's values one per line, joined with newlines.
  EXPECT_EQ(model.editor()->draft.valuesText, "1\n2\n3");
  EXPECT_EQ(model.editor()->originalName, std::optional<Text>("GRADO"));
}

// Each save below is one change to the document. A rename also updates the variables that refer to
// the catalog.
TEST(CatalogsViewModel, SaveAddsReplacesAndRenamesInOneUndoStepThatCarriesTheVariables) {
  VariableDef usesSexo = variable("sexo", "", "Sexo", domain::FieldType::radio);
  usesSexo.choicesCatalog = "SEXO";
  application::StudyDocument document(study({usesSexo}, {Catalog{"SEXO", {"H", "M"}}, Catalog{"GRADO", {"1"}}}));
  CatalogsViewModel model(document);

  model.openAdd();
  // The name is trimmed and the values are split on newlines. Even an added catalog carries the
  // "Editar catálogo" undo label.
  ASSERT_TRUE(model.saveCatalog(*model.editor(), CatalogDraft{" SI_NO ", "Sí\nNo"}));
  EXPECT_EQ(document.study().catalogs().back(), (Catalog{"SI_NO", {"Sí", "No"}}));
  EXPECT_EQ(model.selectedCatalog(), std::optional<Text>("SI_NO"));
  EXPECT_EQ(document.nextUndoLabel(), std::optional<std::string>("Editar catálogo SI_NO"));

  // Adding an existing name replaces its values in place.
  model.openAdd();
  // Adding under an existing name replaces that catalog's values where it stands (index 1), so the
  // count stays at three.
  ASSERT_TRUE(model.saveCatalog(*model.editor(), CatalogDraft{"GRADO", "1\n2"}));
  EXPECT_EQ(document.study().catalogs().size(), 3u);
  EXPECT_EQ(document.study().catalogs()[1], (Catalog{"GRADO", {"1", "2"}}));

  // Editing with only surrounding spaces added to the name: one change at most.
  model.select("GRADO");
  model.openEdit();
  std::size_t depth = document.undoStack().size();
  // Once trimmed, the name and the values equal what is stored, so no undo step is recorded.
  ASSERT_TRUE(model.saveCatalog(*model.editor(), CatalogDraft{" GRADO ", "1\n2"}));
  EXPECT_EQ(document.undoStack().size(), depth);

  // Rename: one undo step; the variable that used the old name follows, so the study stays
  // valid and one undo brings back both.
  model.select("SEXO");
  model.openEdit();
  depth = document.undoStack().size();
  // The rename and the change to the variable's reference land as one undo step, labelled with the
  // old name.
  ASSERT_TRUE(model.saveCatalog(*model.editor(), CatalogDraft{"GENERO", "H\nM"}));
  EXPECT_EQ(document.undoStack().size(), depth + 1);
  EXPECT_EQ(document.nextUndoLabel(), std::optional<std::string>("Renombrar catálogo SEXO"));
  EXPECT_EQ(document.study().catalog("SEXO"), nullptr);
  EXPECT_EQ(document.study().catalogs().front(), (Catalog{"GENERO", {"H", "M"}})) << "where SEXO stood";
  EXPECT_EQ(document.study().dictionary()[0].choicesCatalog, std::optional<Text>("GENERO"));
  EXPECT_EQ(model.selectedCatalog(), std::optional<Text>("GENERO"));
  // One undo brings back both the SEXO catalog and the variable's reference to it.
  document.undo();
  EXPECT_NE(document.study().catalog("SEXO"), nullptr);
  EXPECT_EQ(document.study().dictionary()[0].choicesCatalog, std::optional<Text>("SEXO"));

  // Failures keep the editor open and the study unchanged.
  model.openAdd();
  const CatalogEditorState state = *model.editor();
  const domain::Study before = document.study();
  // A name of only spaces trims to empty and is refused, with the editor left open under the same
  // id.
  EXPECT_FALSE(model.saveCatalog(state, CatalogDraft{"  ", "x"}));
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("El nombre del catálogo es obligatorio."));
  EXPECT_EQ(model.editor()->id, state.id);
  model.dismissError();
  // A state built by hand whose original name matches no catalog, so the rename has nothing to act
  // on.
  const CatalogEditorState renameGone{kernel::Uuid::random(), Text("NADA"), CatalogDraft{"OTRO", "x"}};
  EXPECT_FALSE(model.saveCatalog(renameGone, renameGone.draft));
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("No existe ningún catálogo llamado NADA."));
  EXPECT_EQ(document.study(), before);
}

// A catalog no variable uses is removed at the first confirmation. A catalog in use turns into a
// forced-removal candidate instead.
TEST(CatalogsViewModel, RemovalAsksOnceOrTwiceWhenVariablesUseTheCatalog) {
  VariableDef usesSexo = variable("sexo", "", "Sexo", domain::FieldType::radio);
  usesSexo.choicesCatalog = "SEXO";
  application::StudyDocument document(study({usesSexo}, {Catalog{"SEXO", {"H", "M"}}, Catalog{"GRADO", {"1"}}}));
  CatalogsViewModel model(document);

  model.select("GRADO");
  model.requestRemoval();
  ASSERT_TRUE(model.catalogPendingRemoval());
  // GRADO is unused, so no force is needed: it is removed, and the pending state and the selection
  // are cleared.
  model.removePendingCatalog(false);
  EXPECT_FALSE(model.catalogPendingRemoval());
  EXPECT_FALSE(model.forceRemovalCandidate());
  EXPECT_FALSE(model.selectedCatalog());
  EXPECT_EQ(document.study().catalog("GRADO"), nullptr);
  EXPECT_EQ(document.nextUndoLabel(), std::optional<std::string>("Eliminar catálogo GRADO"));

  model.select("SEXO");
  model.requestRemoval();
  // SEXO is in use, so the call removes nothing. It raises no error and moves the catalog to the
  // forced-removal candidate.
  model.removePendingCatalog(false);
  EXPECT_FALSE(model.catalogPendingRemoval());
  ASSERT_TRUE(model.forceRemovalCandidate());
  EXPECT_FALSE(model.errorMessage());
  EXPECT_NE(document.study().catalog("SEXO"), nullptr);
  // Cancelling the forced removal keeps the catalog.
  model.cancelForcedRemoval();
  EXPECT_NE(document.study().catalog("SEXO"), nullptr);

  // The request and the unforced confirmation are repeated to reach the forced-removal candidate
  // again.
  model.requestRemoval();
  model.removePendingCatalog(false);
  // The message names each variable that would be left pointing at the missing catalog.
  EXPECT_EQ(model.forcedRemovalMessage(),
            "Hay variables que todavía referencian SEXO. Si lo eliminas igualmente, esas referencias quedarán sin "
            "catálogo.\n\nQuedarán apuntando a un catálogo que no existe: sexo. Mientras no las corrijas, el libro no "
            "será válido y no se harán checkpoints.");
  // With force, the catalog goes. The variable keeps its reference to the missing name, and the
  // selection is cleared.
  model.removePendingCatalog(true);
  EXPECT_EQ(document.study().catalog("SEXO"), nullptr);
  EXPECT_EQ(document.study().dictionary()[0].choicesCatalog, std::optional<Text>("SEXO"));
  EXPECT_FALSE(model.selectedCatalog());
}

TEST(CatalogsViewModel, RemovingACatalogThatIsAlreadyGoneEndsInTheErrorAlert) {
  application::StudyDocument document(study({}, {Catalog{"SEXO", {"H"}}}));
  CatalogsViewModel model(document);
  model.select("SEXO");
  model.requestRemoval();
  // The catalog is removed through the document behind the model's back, after the removal was
  // requested.
  document.removeCatalog("SEXO", true);
  // The confirmation then ends in a not-found error, and the pending state and the forced-removal
  // candidate are both left clear.
  model.removePendingCatalog(false);
  EXPECT_EQ(model.errorMessage(), std::optional<std::string>("No existe ningún catálogo llamado SEXO."));
  EXPECT_FALSE(model.catalogPendingRemoval());
  EXPECT_FALSE(model.forceRemovalCandidate());
  // The selection does not resolve any more but stays.
  EXPECT_EQ(model.selectedCatalog(), std::optional<Text>("SEXO"));
  EXPECT_FALSE(model.canEditSelection());
}

}  // namespace
}  // namespace sarvel::app
