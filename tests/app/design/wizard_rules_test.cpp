// The create-study wizard's rules without a window: step moves and enabling, header texts, the
// proposed file name, the preview texts and the create flow with a scripted panel and writer.
#include <gtest/gtest.h>

#include "app/design/wizard_controller.h"
#include "app/design/wizard_preview.h"

namespace sarvel::app {
namespace {

using domain::StudyTemplate;

// Each case builds a fresh controller, so a name that advanced in an earlier case cannot carry its
// step over. Whitespace-only names (spaces, tab, newline, the Unicode line separator U+2028) must
// keep Next off. A name with spaces around a visible letter, such as " x ", must let it move on.
TEST(WizardRules, NameStepNeedsAVisibleCharacter) {
  struct Case {
    const char* name;
    bool canAdvance;
  };
  for (const Case c : {Case{"", false}, Case{"   ", false}, Case{"\n\t\u2028", false}, Case{" x ", true},
                       Case{"Estudio", true}}) {
    WizardController w;
    w.model().name = c.name;
    EXPECT_EQ(w.nextEnabled(), c.canAdvance) << "'" << c.name << "'";
    // goNext is called even when Next is off, to check that the controller itself refuses to move
    // and the rule does not rest only on the button's enabling.
    w.goNext();
    EXPECT_EQ(w.step(), c.canAdvance ? WizardStep::template_ : WizardStep::name);
  }
}

TEST(WizardRules, StepsCounterBadgesAndButtons) {
  WizardController w;
  w.model().name = "Estudio";
  struct Expect {
    WizardStep step;
    const char* counter;
    bool back, next, create;
  };
  // One entry per step, in order. Back is hidden only on the first step, and on review Next gives
  // way to Create.
  const Expect path[] = {{WizardStep::name, "Paso 1 de 3", false, true, false},
                         {WizardStep::template_, "Paso 2 de 3", true, true, false},
                         {WizardStep::review, "Paso 3 de 3", true, false, true}};
  for (const Expect& e : path) {
    EXPECT_EQ(w.step(), e.step);
    EXPECT_EQ(w.stepCounter(), e.counter);
    EXPECT_EQ(w.backShown(), e.back);
    EXPECT_EQ(w.nextShown(), e.next);
    EXPECT_EQ(w.createShown(), e.create);
    EXPECT_TRUE(w.nextEnabled());  // no template needed to move on
    // On the last entry this call is made on review, which is what the check after the loop relies
    // on.
    w.goNext();
  }
  EXPECT_EQ(w.step(), WizardStep::review);  // no step after review
  // A badge is done for steps before the current one and current for the one shown.
  EXPECT_EQ(w.badgeState(WizardStep::name), WizardController::BadgeState::done);
  EXPECT_EQ(w.badgeState(WizardStep::template_), WizardController::BadgeState::done);
  EXPECT_EQ(w.badgeState(WizardStep::review), WizardController::BadgeState::current);
  // Reaching review does not make Create usable; that needs a chosen template, and a blank name
  // stays allowed here because "Estudio" was set earlier.
  EXPECT_FALSE(w.createEnabled());  // no template
  w.model().chosenTemplate = StudyTemplate::blank;
  EXPECT_TRUE(w.createEnabled());
  EXPECT_EQ(w.createTitle(), "Crear .xlsx");
  // Back from review to the templates step turns review's badge from current to upcoming.
  w.goBack();
  EXPECT_EQ(w.badgeState(WizardStep::review), WizardController::BadgeState::upcoming);
  // Two more backs: the first reaches the name step and the second shows that goBack on the first
  // step stays there.
  w.goBack();
  w.goBack();
  EXPECT_EQ(w.step(), WizardStep::name);
  // badgeTitle is static and needs no controller state.
  EXPECT_EQ(WizardController::badgeTitle(WizardStep::template_), "Template clínico");
}

TEST(WizardRules, SuggestedFileName) {
  struct Case {
    const char* name;
    const char* file;
  };
  // Worked cases: " Ensayo/Fase 2 " is trimmed, its '/' becomes '-', and ".xlsx" is added, giving
  // "Ensayo-Fase 2.xlsx". Blank or whitespace-only names fall back to "estudio_sarvel.xlsx".
  // "a//b:c" shows slashes replaced one for one, not merged, and ':' kept. "/" alone is not blank,
  // so it gives "-.xlsx".
  for (const Case c : {Case{" Ensayo/Fase 2 ", "Ensayo-Fase 2.xlsx"}, Case{"", "estudio_sarvel.xlsx"},
                       Case{" \n", "estudio_sarvel.xlsx"}, Case{"a//b:c", "a--b:c.xlsx"}, Case{"/", "-.xlsx"}}) {
    EXPECT_EQ(WizardController::suggestedFileName(c.name), c.file) << c.name;
  }
}

TEST(WizardRules, WorkbookPathAlwaysEndsInXlsx) {
  // The suffix check is case-insensitive (".XLSX" stays as chosen) and looks only at the last
  // component. ".xls" and the ".1" of "Ensayo 2.1" are kept and ".xlsx" is appended. A trailing
  // dot gets only "xlsx", so there is no double dot. A folder named "carpeta.xlsx" does not count
  // as the file's extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/estudio", "/tmp/estudio.xlsx"},
      {"/tmp/estudio.xlsx", "/tmp/estudio.xlsx"},
      {"/tmp/Estudio.XLSX", "/tmp/Estudio.XLSX"},
      {"/tmp/Ensayo 2.1", "/tmp/Ensayo 2.1.xlsx"},
      {"/tmp/estudio.xls", "/tmp/estudio.xls.xlsx"},
      {"/tmp/estudio.", "/tmp/estudio.xlsx"},
      {"/tmp/carpeta.xlsx/estudio", "/tmp/carpeta.xlsx/estudio.xlsx"},
  };
  for (const auto& [chosen, written] : cases) {
    EXPECT_EQ(WizardController::workbookPath(chosen), std::filesystem::path(written)) << chosen;
  }
}

TEST(WizardRules, PreviewBlueprintKeepsTextsAsTyped) {
  WizardModel m;
  m.name = " Ensayo/Fase 2 ";
  // Without a chosen template there is no blueprint to preview.
  EXPECT_FALSE(m.previewBlueprint());  // no template
  m.chosenTemplate = StudyTemplate::blank;
  // A whitespace-only author is kept as typed rather than dropped to nullopt.
  m.author = "  ";
  auto b = m.previewBlueprint();
  ASSERT_TRUE(b);
  // The name reaches the blueprint untrimmed, unlike the suggested file name.
  EXPECT_EQ(b->name.str(), " Ensayo/Fase 2 ");
  EXPECT_EQ(b->author, std::optional<kernel::Text>("  "));
  // A description never set stays nullopt in the blueprint.
  EXPECT_EQ(b->descriptionText, std::nullopt);
  m.name = "  ";
  // The blank-name test trims, even though a valid name is stored untrimmed, so "  " gives no
  // blueprint.
  EXPECT_FALSE(m.previewBlueprint());
}

TEST(WizardRules, PreviewAndReviewTexts) {
  // The blank template still brings one timepoint, shown as "Basal", and no catalogs or variables.
  const domain::StudyBlueprint blank = WizardPreview::templateBlueprint(StudyTemplate::blank);
  EXPECT_EQ(WizardPreview::timepointItems(blank), std::vector<std::string>{"Basal"});
  EXPECT_TRUE(WizardPreview::catalogItems(blank).empty());
  EXPECT_TRUE(WizardPreview::variableItems(blank).empty());

  domain::StudyBlueprint b;
  // The first timepoint has a label and shows it ("Basal" rather than "BASAL"). The second has
  // none, so its item falls back to its code "M6".
  b.timepoints = {domain::Timepoint{"BASAL", 0, kernel::Text("Basal")}, domain::Timepoint{"M6", 1, std::nullopt}};
  b.catalogs = {domain::Catalog{"GRADO", {"1", "2", "3"}}};
  domain::VariableDef peso;
  peso.variableName = "peso";
  peso.fieldLabel = "Peso corporal";
  b.dictionary = {peso};
  EXPECT_EQ(WizardPreview::timepointItems(b), (std::vector<std::string>{"Basal", "M6"}));
  // A catalog item is its code, a dash and its value count: three values give "GRADO — 3 valores".
  EXPECT_EQ(WizardPreview::catalogItems(b), std::vector<std::string>{"GRADO — 3 valores"});
  EXPECT_EQ(WizardPreview::variableItems(b), std::vector<std::string>{"peso — Peso corporal"});
  // upperCased handles accented letters too, so "á" and "ó" become "Á" and "Ó".
  EXPECT_EQ(WizardPreview::upperCased("Catálogos"), "CATÁLOGOS");
  EXPECT_EQ(WizardPreview::upperCased("Descripción"), "DESCRIPCIÓN");

  WizardModel m;
  m.name = "Mi estudio";
  m.chosenTemplate = StudyTemplate::blank;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // A blank study gives five rows. The Timepoints row shows the count and the codes ("1 — BASAL"),
  // not the labels used in the preview list.
  EXPECT_EQ(WizardPreview::reviewRows(m), (Rows{{"Nombre", "Mi estudio"},
                                                {"Template", "Estudio en blanco"},
                                                {"Variables", "0"},
                                                {"Timepoints", "1 — BASAL"},
                                                {"Catálogos", "0"}}));
  m.author = "Dra. R";
  m.descriptionText = "x";
  // Setting both author and description adds two rows, five to seven, and the author row sits
  // right after the name.
  EXPECT_EQ(WizardPreview::reviewRows(m).size(), 7u);
  EXPECT_EQ(WizardPreview::reviewRows(m)[1], (std::pair<std::string, std::string>{"Autor", "Dra. R"}));
}

// A save panel and a writer whose answers the test gives when it wants to.
struct ScriptedCreate {
  // Names handed to the save panel, one per panel actually opened.
  std::vector<std::string> suggested;
  // Completion of the last panel opened, kept so the test can answer later. nullopt is a cancelled
  // panel and a path is a chosen destination.
  std::function<void(std::optional<std::filesystem::path>)> pendingPanel;
  std::vector<std::filesystem::path> written;
  // Completion of the last write: nullopt reports success, and a string is the failure message the
  // wizard shows.
  std::function<void(std::optional<std::string>)> pendingWrite;
  std::vector<std::filesystem::path> finished;

  // Each call is one press of Create. The hooks store their completions instead of answering, so
  // the test sees the controller's state while the panel is open and while the write runs.
  void run(WizardController& w) {
    w.create(
        [this](const std::string& name, std::function<void(std::optional<std::filesystem::path>)> done) {
          suggested.push_back(name);
          pendingPanel = std::move(done);
        },
        [this](const domain::StudyBlueprint&, const std::filesystem::path& at,
               std::function<void(std::optional<std::string>)> done) {
          written.push_back(at);
          pendingWrite = std::move(done);
        },
        [this](const std::filesystem::path& p) { finished.push_back(p); });
  }
};

// The name holds a slash and outer spaces so the suggested file name shows trimming and
// replacement. The template is set before the two goNext calls so Create is usable on arrival.
WizardController onReview(StudyTemplate t) {
  WizardController w;
  w.model().name = " Ensayo/Fase 2 ";
  w.model().chosenTemplate = t;
  w.goNext();
  w.goNext();
  return w;
}

TEST(WizardCreate, CreateKeepsItsRuleWhileThePanelIsOpenAndIsOffWhileWriting) {
  WizardController w = onReview(StudyTemplate::hfRef);
  ScriptedCreate s;
  s.run(w);
  ASSERT_EQ(s.suggested, std::vector<std::string>{"Ensayo-Fase 2.xlsx"});
  // While the panel is open, Create, Cancel and Back keep their ordinary state; only a chosen
  // destination starts the locked phase.
  EXPECT_TRUE(w.createEnabled());  // panel open: the footer keeps its ordinary enabling
  EXPECT_FALSE(w.isCreating());
  EXPECT_TRUE(w.cancelEnabled());
  EXPECT_TRUE(w.backEnabled());
  s.run(w);
  EXPECT_EQ(s.suggested.size(), 1u) << "a second press opens no second panel";

  // Answering with a destination starts the write. From then on Create shows "Creando…" and
  // Cancel, Back and Create are off until the writer answers.
  s.pendingPanel(std::filesystem::path("/tmp/x.xlsx"));
  EXPECT_TRUE(w.isCreating());
  EXPECT_EQ(w.createTitle(), "Creando…");
  EXPECT_FALSE(w.cancelEnabled());
  EXPECT_FALSE(w.backEnabled());
  EXPECT_FALSE(w.createEnabled());
  // Success: the finished hook gets the chosen path, the lock lifts, and the wizard stays on
  // review with its inputs untouched.
  s.pendingWrite(std::nullopt);
  EXPECT_FALSE(w.isCreating());
  EXPECT_TRUE(w.createEnabled());
  EXPECT_EQ(s.finished, std::vector<std::filesystem::path>{"/tmp/x.xlsx"});
  EXPECT_EQ(w.step(), WizardStep::review);
  EXPECT_EQ(w.model().name, " Ensayo/Fase 2 ");
}

TEST(WizardCreate, CancelledPanelKeepsEverythingAndAFailureShowsItsMessage) {
  WizardController w = onReview(StudyTemplate::blank);
  ScriptedCreate s;
  s.run(w);
  // A cancelled panel never reaches the writer and sets no message.
  s.pendingPanel(std::nullopt);
  EXPECT_TRUE(s.written.empty());
  EXPECT_TRUE(w.createEnabled());
  EXPECT_FALSE(w.errorMessage());

  s.run(w);
  s.pendingPanel(std::filesystem::path("/nowhere/x.xlsx"));
  // A failure message is shown verbatim, Create comes back on and the finished hook is not called.
  s.pendingWrite(std::string("No se pudo crear el archivo .xlsx: x.xlsx"));
  EXPECT_EQ(w.errorMessage(), std::optional<std::string>("No se pudo crear el archivo .xlsx: x.xlsx"));
  EXPECT_TRUE(w.createEnabled());
  EXPECT_TRUE(s.finished.empty());

  // A cancelled panel leaves the earlier message; a chosen destination clears it.
  s.run(w);
  s.pendingPanel(std::nullopt);
  EXPECT_TRUE(w.errorMessage());
  s.run(w);
  s.pendingPanel(std::filesystem::path("/tmp/y.xlsx"));
  EXPECT_FALSE(w.errorMessage());
}

TEST(WizardCreate, InvalidBlueprintStopsBeforeThePanel) {
  WizardController w;
  w.model().name = "   ";
  w.model().chosenTemplate = StudyTemplate::blank;
  ScriptedCreate s;
  // A blank name is caught before any panel opens and reported with a message.
  s.run(w);
  EXPECT_TRUE(s.suggested.empty());
  EXPECT_EQ(w.errorMessage(), std::optional<std::string>("El estudio necesita un nombre."));
  EXPECT_FALSE(w.isCreating());

  WizardController noTemplate;
  noTemplate.model().name = "x";
  // A missing template also stops before the panel, but silently: no message is set.
  s.run(noTemplate);
  EXPECT_TRUE(s.suggested.empty());
  EXPECT_FALSE(noTemplate.errorMessage());
}

}  // namespace
}  // namespace sarvel::app
