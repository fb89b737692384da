/*
 * Tests the pure text and layout helpers of the study window without building widgets: the status
 * bar's autosave words and joined line, the editor chrome's tooltips, save image, enabling and
 * search-box placement, the merge-conflict message, and the sidebar's rows and keyboard row. Each
 * test feeds fixed inputs and compares the result with literal Spanish text or pixel values, so
 * any change in wording or geometry must be mirrored here. Studies come from the application test
 * fixtures.
 */
#include <gtest/gtest.h>

#include "app/study_window/editor_chrome_model.h"
#include "app/study_window/merge_conflicts_text.h"
#include "app/study_window/sidebar_model.h"
#include "app/study_window/status_bar_text.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::app {
namespace {

using application::AutosaveCoordinator;
using application::testing::subject;
using application::testing::variable;
using Status = AutosaveCoordinator::Status;

TEST(StatusBarTextTest, SaveStateWords) {
  struct Case {
    bool hasFile;
    Status status;
    bool dirty;
    const char* text;
  };
  // Without a file the text is "solo lectura" whatever the status. A save that finished while
  // newer edits are dirty still reads as pending.
  const Case cases[] = {
      {false, Status::failed("x"), true, "solo lectura"},
      {true, Status::failed("No se pudo escribir"), true, "error: No se pudo escribir"},
      {true, Status::idle(), true, "pendiente de guardar"},
      {true, Status::idle(), false, "sin cambios"},
      {true, Status::pending(), true, "autosave pendiente"},
      {true, Status::saving(), true, "guardando"},
      {true, Status::saved({}), false, "guardado"},
      {true, Status::saved({}), true, "pendiente de guardar"},  // something newer is unsaved
  };
  for (const auto& c : cases) EXPECT_EQ(StatusBarText::autosaveText(c.hasFile, c.status, c.dirty), c.text);
}

TEST(StatusBarTextTest, LineJoinsCountsSaveAndGitStates) {
  // Three subjects and two variables with no catalogs; the fixture's default gives the 8
  // timepoints counted in the line.
  auto study = application::testing::study({variable("a"), variable("b")}, {}, {subject("1"), subject("2"), subject("3")});
  // The parts are joined with a middle dot (U+00B7), and the git state is prefixed with "git
  // local:".
  EXPECT_EQ(StatusBarText::line(study, "sin cambios", StatusBarText::gitText("checkpoint pendiente", std::nullopt)),
            "3 sujetos \u00B7 2 variables \u00B7 8 timepoints \u00B7 sin cambios \u00B7 git local: checkpoint pendiente");
  // When a git error is given, it replaces the state text.
  EXPECT_EQ(StatusBarText::gitText("sin checkpoint", std::string("fatal: index.lock")), "git local: fatal: index.lock");
}

TEST(EditorChromeModelTest, TooltipsImagesAndEnabling) {
  EXPECT_EQ(EditorChromeModel::undoTooltip(std::nullopt), "No hay cambios que deshacer.");
  EXPECT_EQ(EditorChromeModel::redoTooltip(std::nullopt), "No hay cambios que rehacer.");
  EXPECT_EQ(EditorChromeModel::undoTooltip(std::string("Editar peso")), "Deshacer: Editar peso");
  EXPECT_EQ(EditorChromeModel::redoTooltip(std::string("Editar peso")), "Rehacer: Editar peso");

  using Image = EditorChromeModel::SaveImage;
  // A dirty document shows the dirty image even after a save or when idle. A failure shows failed
  // even when dirty.
  EXPECT_EQ(EditorChromeModel::saveImage(Status::saved({}), false), Image::saved);
  EXPECT_EQ(EditorChromeModel::saveImage(Status::saved({}), true), Image::dirty);
  EXPECT_EQ(EditorChromeModel::saveImage(Status::failed("x"), true), Image::failed);
  EXPECT_EQ(EditorChromeModel::saveImage(Status::idle(), true), Image::dirty);
  EXPECT_EQ(EditorChromeModel::saveImage(Status::idle(), false), Image::clean);
  EXPECT_EQ(EditorChromeModel::saveImage(Status::pending(), true), Image::pending);
  EXPECT_EQ(EditorChromeModel::saveImage(Status::saving(), true), Image::saving);

  // A failure's own message becomes the tooltip. Without a file the tooltip explains that saving
  // is impossible; with a file it names Ctrl+S.
  EXPECT_EQ(EditorChromeModel::saveTooltip(Status::failed("Permiso denegado"), false), "Permiso denegado");
  EXPECT_EQ(EditorChromeModel::saveTooltip(Status::idle(), false),
            "Este documento no se puede guardar (no hay URL asociada).");
  EXPECT_EQ(EditorChromeModel::saveTooltip(Status::saved({}), true),
            "Guarda los cambios al .xlsx (Ctrl+S). Se crea un backup automático.");
  // Saving is off without a file and while a save runs, but stays on after a failure so the user
  // can retry.
  EXPECT_FALSE(EditorChromeModel::saveEnabled(Status::idle(), false));
  EXPECT_FALSE(EditorChromeModel::saveEnabled(Status::saving(), true));
  EXPECT_TRUE(EditorChromeModel::saveEnabled(Status::failed("x"), true));

  // The width grows with the bar: 400 → 180, 500 → 260, 800 → 310.
  EXPECT_EQ(EditorChromeModel::searchBoxWidth(400), 180);
  EXPECT_EQ(EditorChromeModel::searchBoxWidth(500), 260);
  EXPECT_EQ(EditorChromeModel::searchBoxWidth(800), 310);
}

TEST(EditorChromeModelTest, TheSearchBoxIsCentredWhereThatLeavesTheButtonsFree) {
  using Place = EditorChromeModel::Place;
  struct Case {
    const char* name;
    int barWidth;
    int buttonsEnd;  // the undo to export buttons end at 130; with the sidebar's button, at 162
    Place place;
  };
  // Worked cases: at 800, (800 − 310) / 2 = 245 centres the box. At 522, centring would give (522
  // − 282) / 2 = 120, which is left of 130 + 8, so x moves to 138. At 330, the box starts at 170
  // and is cut to 150 so it ends at 320.
  const Case cases[] = {
      {"a wide editor: centred at its full width", 800, 130, {245, 310}},
      {"beside the terminal at 1024: moved right of the buttons, its width kept", 522, 130, {138, 282}},
      {"sidebar hidden and terminal shown at 1024", 748, 162, {219, 310}},
      {"the narrowest editor the layout gives, sidebar hidden", 480, 162, {170, 240}},
      {"narrower still: it gives way before the bar's right inset", 330, 162, {170, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Place place = EditorChromeModel::searchBoxPlace(c.barWidth, c.buttonsEnd);
    EXPECT_EQ(place, c.place) << place.x << " + " << place.width;
    // The box must start at least 8 px after the buttons and end before the bar's right inset.
    EXPECT_GE(place.x, c.buttonsEnd + 8) << "clear of the buttons";
    EXPECT_LE(place.x + place.width, c.barWidth - EditorChromeModel::kButtonRowInset);
  }
}

TEST(MergeConflictsTextTest, SaysSavedOnlyWhenTheSaveWroteTheWindowsValues) {
  const auto cell = [](const std::string& subject) {
    return domain::MergeConflict{domain::MergeConflict::Kind::cell, kernel::Text("peso"),
                                 domain::RecordID(kernel::Text(subject)), std::nullopt};
  };
  // Shared opening of every message; what follows depends on whether the save failed.
  const std::string head =
      "Se han conservado el cambio en disco y tus cambios, salvo donde los dos cambiaron lo mismo de forma "
      "distinta; ahí ";
  // With no save error, the text says the window's values were saved and lists each conflict as
  // "sujeto X, peso".
  EXPECT_EQ(MergeConflictsText::message({cell("P-001")}, std::nullopt),
            head + "se ha guardado lo que escribiste en esta ventana:\n• sujeto P-001, peso");
  const std::string readOnly = "El workbook e.xlsx es de solo lectura; no se ha guardado nada.";
  // With an error, "guardado" becomes "quedado", and the error text is appended after the list.
  EXPECT_EQ(MergeConflictsText::message({cell("P-001")}, readOnly),
            head + "se ha quedado lo que escribiste en esta ventana:\n• sujeto P-001, peso\n\n"
                   "No se ha podido guardar, y tus cambios siguen solo en esta ventana:\n" + readOnly);

  std::vector<domain::MergeConflict> many;
  // Twelve conflicts: the first ten (S1 to S10) are named and the rest fold into "y 2 más".
  for (int i = 1; i <= 12; ++i) many.push_back(cell("S" + std::to_string(i)));
  const std::string named = MergeConflictsText::message(many, readOnly);
  EXPECT_NE(named.find("• sujeto S10, peso\ny 2 más\n\nNo se ha podido guardar"), std::string::npos) << named;
  EXPECT_EQ(named.find("sujeto S11"), std::string::npos);
  EXPECT_EQ(named.find("se ha guardado lo que"), std::string::npos) << "never saved when it was not";
}

std::vector<std::string> texts(const std::vector<SidebarRow>& rows) {
  std::vector<std::string> out;
  // Summary rows render as "text=value" so counts can be compared in one string list; other rows
  // use their text alone.
  for (const auto& r : rows) out.push_back(r.kind == SidebarRow::Kind::summary ? r.text + "=" + r.value : r.text);
  return out;
}

TEST(SidebarModelTest, DomainsFollowTheDictionaryAndOnlyWithThePatientsView) {
  auto withDomain = [](const char* name, const char* domain) {
    auto v = variable(name);
    v.domain = domain;
    return v;
  };
  // "d" has no domain and is left out; "Clínica" appears once despite two variables, and the
  // domains keep their first-seen dictionary order.
  auto study = application::testing::study(
      {withDomain("a", "Clínica"), withDomain("b", "Laboratorio"), withDomain("c", "Clínica"), withDomain("d", "")},
      {}, {});
  const auto patients = SidebarModel::rows(study, SidebarSelection::patients());
  EXPECT_EQ(texts(patients),
            (std::vector<std::string>{"VISTA", "Pacientes", "Diccionario", "Catálogos", "Estadísticas", "DOMINIOS",
                                      "Todos", "Clínica", "Laboratorio", "RESUMEN", "Sujetos=0", "Variables=4",
                                      "Catálogos=0", "Timepoints=8"}));
  // "Pacientes" and "Todos" carry the same value, so both are highlighted.
  EXPECT_TRUE(patients[1].isSelected);
  EXPECT_TRUE(patients[6].isSelected);
  // A domain row's selection is the patients view filtered to that domain.
  EXPECT_EQ(*patients[7].selection, SidebarSelection::patients(kernel::Text("Clínica")));

  const auto dictionary = SidebarModel::rows(study, SidebarSelection::of(SidebarSelection::Kind::dictionary));
  // The DOMINIOS section appears only with the patients view.
  EXPECT_EQ(std::count_if(dictionary.begin(), dictionary.end(), [](auto& r) { return r.text == "DOMINIOS"; }), 0);

  // A filter whose domain is gone keeps the section but highlights no domain row.
  const auto stale = SidebarModel::rows(study, SidebarSelection::patients(kernel::Text("Imagen")));
  EXPECT_EQ(std::count_if(stale.begin(), stale.end(), [](auto& r) { return r.isSelected; }), 0);
  EXPECT_EQ(std::count_if(stale.begin(), stale.end(), [](auto& r) { return r.text == "DOMINIOS"; }), 1);

  auto noDomains = application::testing::study({withDomain("a", "")}, {}, {});
  EXPECT_EQ(texts(SidebarModel::rows(noDomains, SidebarSelection::patients())).size(), 10u);
}

// The keyboard's row is the selection: it stays on a selected row it stands on ("Todos" as well
// as "Pacientes"), goes to the first selected row from anywhere else, and with nothing selected
// stays on a row that can be picked, never on a header or a count.
TEST(SidebarModelTest, TheKeyboardsRowFollowsTheSelection) {
  auto withDomain = [](const char* name, const char* domain) {
    auto v = variable(name);
    v.domain = domain;
    return v;
  };
  const auto study = application::testing::study({withDomain("a", "Clínica"), withDomain("b", "Laboratorio")}, {}, {});
  using K = SidebarSelection::Kind;
  // Rows with the patients view: 0 VISTA, 1 Pacientes, 2 Diccionario, 3 Catálogos, 4 Estadísticas,
  // 5 DOMINIOS, 6 Todos, 7 Clínica, 8 Laboratorio, 9 RESUMEN, 10-13 the counts.
  struct Case {
    SidebarSelection selection;
    std::optional<std::size_t> previous;
    std::optional<std::size_t> row;
  };
  const Case cases[] = {
      {SidebarSelection::patients(), 6, 6},                              // on "Todos", which is selected
      {SidebarSelection::patients(), 1, 1},                              // on "Pacientes"
      {SidebarSelection::patients(), 2, 1},                              // picked elsewhere
      {SidebarSelection::patients(), std::nullopt, 1},                   // nowhere yet
      {SidebarSelection::of(K::stats), 7, 4},                            // the row was a domain
      {SidebarSelection::of(K::dictionary), 3, 2},
      {SidebarSelection::patients(kernel::Text("Laboratorio")), 1, 8},
      {SidebarSelection::patients(kernel::Text("Imagen")), 7, 7},        // no row stands for it
      {SidebarSelection::patients(kernel::Text("Imagen")), 5, std::nullopt},   // a header
      {SidebarSelection::patients(kernel::Text("Imagen")), 11, std::nullopt},  // a count
      {SidebarSelection::patients(kernel::Text("Imagen")), 40, std::nullopt},  // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.previous ? std::to_string(*c.previous) : "none");
    // Rows are rebuilt for each selection; keyboardRow then maps the previous row index to the row
    // the keyboard should stand on, or to none.
    const auto rows = SidebarModel::rows(study, c.selection);
    EXPECT_EQ(SidebarModel::keyboardRow(rows, c.previous), c.row);
  }
}

}  // namespace
}  // namespace sarvel::app
