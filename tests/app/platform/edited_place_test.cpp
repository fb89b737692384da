// Where an edit of stored values acted, found by comparing the study before and after it: what
// an undo or redo far from the screen is shown by.
#include "app/platform/edited_place.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/application/study_document.h"
#include "tests/app/data_entry/data_entry_fixtures.h"

namespace sarvel::app {
namespace {
using domain::ObservationValue;
using domain::RecordID;
using domain::Timepoint;
using kernel::Text;
using testing::formStudy;
using testing::subject;

// P001 with a weight and a note at 6 months; P2 with nothing.
domain::Study base() {
  return formStudy({subject("P001", {{Text("peso"), ObservationValue::numeric(70)}},
                            {domain::Visit{Timepoint::m6, {{Text("nota"), ObservationValue::text("bien")}}}}),
                    subject("P2")});
}

// Applies a single observation edit through StudyDocument and returns the resulting study. A null
// timepoint writes a baseline value.
domain::Study edited(const domain::Study& study, const char* who, const char* variable,
                     const std::optional<Timepoint>& at, const ObservationValue& value) {
  application::StudyDocument document(study);
  document.setObservation(value, Text(variable), RecordID(Text(who)), at);
  return document.study();
}

// Turns a place into "subject timepoint variable", with "baseline" when there is no timepoint and
// "(none)" when there is no place, so cases compare as plain strings, e.g. "P001 6M nota".
std::string describe(const std::optional<EditedPlace>& place) {
  if (!place) return "(none)";
  return place->subject.rawValue.str() + " " + (place->timepoint ? place->timepoint->id.str() : "baseline") + " " +
         place->variable.str();
}

TEST(EditedPlace, NamesTheSubjectTimepointAndVariableOfTheOneValueThatChanged) {
  const domain::Study before = base();
  struct Case {
    const char* name;
    std::function<domain::Study()> after;
    const char* place;
  };
  // Changing only the stored kind still counts: numeric 70 becoming text "70" names peso. Writing
  // for P2 at 12M names the visit the edit created. A catalog or dictionary change alters no value
  // and gives no place.
  const Case cases[] = {
      {"a baseline value", [&] { return edited(before, "P001", "peso", std::nullopt, ObservationValue::numeric(88)); },
       "P001 baseline peso"},
      {"a value of a visit", [&] { return edited(before, "P001", "nota", Timepoint::m6, ObservationValue::text("mal")); },
       "P001 6M nota"},
      {"the same number stored as text",
       [&] { return edited(before, "P001", "peso", std::nullopt, ObservationValue::text("70")); }, "P001 baseline peso"},
      {"a visit the edit made", [&] { return edited(before, "P2", "fecha", Timepoint::m12, ObservationValue::text("2024-01-02")); },
       "P2 12M fecha"},
      {"a value written where none was",
       [&] { return edited(before, "P2", "peso", std::nullopt, ObservationValue::numeric(1)); }, "P2 baseline peso"},
      {"nothing changed", [&] { return before; }, "(none)"},
      {"a catalog changed", [&] { return before.upsertingCatalog(domain::Catalog{Text("SEXO"), {Text("Otro")}}); },
       "(none)"},
      {"the dictionary changed", [&] { return before.deprecatingVariable(Text("peso"), Text("old")); }, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const domain::Study after = c.after();
    EXPECT_EQ(describe(EditedPlace::between(before, after)), c.place);
    // An undo compares the same two studies the other way round.
    EXPECT_EQ(describe(EditedPlace::between(after, before)), c.place);
  }
}

}  // namespace
}  // namespace sarvel::app
