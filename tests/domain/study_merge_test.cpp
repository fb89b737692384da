/*
 * Checks mergeStudies, a three-way merge. It applies the changes between a base study and a local
 * copy onto a remote copy read from disk, and reports each clash as a conflict with a Spanish
 * description. The helpers edit a study the way the application does: with sets one value,
 * withoutSubjects drops records, relabel edits a label, cell reads back one value, and names lists
 * the dictionary. Each case derives local and remote from the same base, merges them, and checks
 * the result and the conflict list. It then merges once more to show that nothing is left to
 * apply. The last test shows that an unchanged remote returns the local study exactly.
 */
#include "core/domain/study_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarvel::domain {
namespace {

using OV = ObservationValue;
// Prefix placed before a variable's name when it is deprecated. Its values move to the key made of
// this prefix plus the name, as deprecatedPeso shows.
constexpr const char* kDeprecated = "_deprecated_2026-12-13T11-22-14Z__";
// A second, distinct prefix, used for a deprecation made on the other side.
constexpr const char* kDeprecatedLater = "_deprecated_2026-12-13T12-00-00Z__";

// A catalog makes the variable a dropdown; without one it is numeric. The label repeats the name.
VariableDef variable(const char* name, std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = name;
  v.fieldType = catalog ? FieldType::dropdown : FieldType::numeric;
  v.choicesCatalog = std::move(catalog);
  return v;
}

Study baseStudy() {
  // Each call draws a random id, so the checks compare against the remote's id rather than a fixed
  // one. Subject 3 has no baseline values and one 6M visit.
  return Study(kernel::Uuid::random(), "Estudio", {variable("peso"), variable("sexo", Text("SEXO")), variable("talla")},
               {Catalog{"SEXO", {"M", "F"}}, Catalog{"FUMA", {"Sí", "No"}}}, Timepoint::standard(),
               SubjectList({Subject(RecordID("1"), {{"peso", OV::numeric(70)}}, {}),
                            Subject(RecordID("2"), {{"peso", OV::numeric(80)}}, {}),
                            Subject(RecordID("3"), {}, {Visit{Timepoint::m6, {{"peso", OV::numeric(60)}}}})}));
}

// The study with one value set, as the application's edit does it (a visit made when missing).
Study with(const Study& study, const char* record, const char* name, OV value,
           std::optional<Timepoint> at = std::nullopt) {
  // The record must exist, because the index is dereferenced as is.
  const auto index = study.subjects().indexOf(RecordID(record));
  const Subject& s = study.subjects()[*index];
  // Without a timepoint, the value goes into the baseline observations.
  if (!at) {
    ObservationMap basal = s.basalObservations();
    basal.insert_or_assign(name, std::move(value));
    return study.withSubjects(study.subjects().replacing(*index, s.withBasalObservations(std::move(basal))));
  }
  std::vector<Visit> visits = s.visits();
  auto visit = std::find_if(visits.begin(), visits.end(), [&](const Visit& v) { return v.timepoint == *at; });
  // If there is no visit at that timepoint yet, an empty one is appended and then filled.
  if (visit == visits.end()) {
    visits.push_back({*at, {}});
    visit = visits.end() - 1;
  }
  visit->observations.insert_or_assign(name, std::move(value));
  // The stable sort restores timepoint order after an append; the merge case for added visits
  // relies on this.
  std::stable_sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) { return a.timepoint < b.timepoint; });
  return study.withSubjects(study.subjects().replacing(*index, s.withVisits(std::move(visits))));
}

Study withoutSubjects(const Study& study, std::vector<const char*> records) {
  std::vector<Subject> kept;
  for (const Subject& s : study.subjects()) {
    // A subject is kept only when none of the listed records matches its id.
    if (std::none_of(records.begin(), records.end(), [&](const char* r) { return s.id() == RecordID(r); })) {
      kept.push_back(s);
    }
  }
  return study.withSubjects(SubjectList(std::move(kept)));
}

Study relabel(const Study& study, const char* name, const char* label) {
  return study.updatingVariable(name, [&](VariableDef v) {
    v.fieldLabel = label;
    return v;
  });
}

// The value of one cell, or nothing when the cell is absent.
std::optional<OV> cell(const Study& study, const char* record, const char* name,
                       std::optional<Timepoint> at = std::nullopt) {
  const auto index = study.subjects().indexOf(RecordID(record));
  // A missing subject reads as a missing cell.
  if (!index) return std::nullopt;
  const OV* value = study.subjects()[*index].observation(name, at);
  return value ? std::optional<OV>(*value) : std::nullopt;
}

std::vector<std::string> names(const std::vector<VariableDef>& dictionary) {
  std::vector<std::string> out;
  for (const auto& v : dictionary) out.push_back(v.variableName.str());
  return out;
}

// One merge scenario: how local and remote each change the base, what the merged study must hold,
// and the expected conflict descriptions in order.
struct Case {
  const char* name;
  std::function<Study(const Study&)> local;
  std::function<Study(const Study&)> remote;
  std::function<void(const Study& merged)> check;
  std::vector<std::string> conflicts;
};

TEST(StudyMerge, AppliesTheLocalChangesOntoTheRemoteStudy) {
  const std::string deprecatedPeso = std::string(kDeprecated) + "peso";
  // A conflict arises only where both sides changed one cell, dictionary entry or catalog to
  // different results. The local side then wins, and the conflict names where it happened.
  const std::vector<Case> cases = {
      {"nothing changed here: the remote study as it is",
       [](const Study& s) { return s; },
       [](const Study& s) { return with(s, "2", "peso", OV::numeric(81)); },
       [](const Study& m) { EXPECT_EQ(cell(m, "2", "peso"), OV::numeric(81)); },
       {}},
      {"different subjects changed on each side: both kept",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)); },
       [](const Study& s) { return with(s, "2", "peso", OV::numeric(81)); },
       [](const Study& m) {
         // Edits to different subjects do not interact.
         EXPECT_EQ(cell(m, "1", "peso"), OV::numeric(71));
         EXPECT_EQ(cell(m, "2", "peso"), OV::numeric(81));
       },
       {}},
      {"different variables of one subject: both kept",
       [](const Study& s) { return with(s, "1", "talla", OV::numeric(170)); },
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(69)); },
       [](const Study& m) {
         EXPECT_EQ(cell(m, "1", "talla"), OV::numeric(170));
         EXPECT_EQ(cell(m, "1", "peso"), OV::numeric(69));
       },
       {}},
      {"the same change on both sides is no conflict",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(72)); },
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(72)); },
       [](const Study& m) { EXPECT_EQ(cell(m, "1", "peso"), OV::numeric(72)); },
       {}},
      {"one cell changed differently: the local value wins and is named",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)); },
       [](const Study& s) { return with(with(s, "1", "peso", OV::numeric(99)), "2", "peso", OV::numeric(81)); },
       [](const Study& m) {
         // Local 71 beats remote 99 for subject 1, while the remote's unrelated change to subject
         // 2 still lands.
         EXPECT_EQ(cell(m, "1", "peso"), OV::numeric(71));
         EXPECT_EQ(cell(m, "2", "peso"), OV::numeric(81));
       },
       {"sujeto 1, peso"}},
      {"a conflict at a timepoint names the timepoint",
       [](const Study& s) { return with(s, "3", "peso", OV::numeric(61), Timepoint::m6); },
       [](const Study& s) { return with(s, "3", "peso", OV::numeric(62), Timepoint::m6); },
       [](const Study& m) { EXPECT_EQ(cell(m, "3", "peso", Timepoint::m6), OV::numeric(61)); },
       {"sujeto 3, peso en 6M"}},
      {"a visit made here is added where the remote has none, in timepoint order",
       [](const Study& s) { return with(s, "3", "peso", OV::numeric(58), Timepoint::m12); },
       [](const Study& s) { return with(s, "3", "peso", OV::numeric(59), Timepoint::basal); },
       [](const Study& m) {
         // The local visit at 12M and the remote visit at BASAL both survive. Subject 3 then holds
         // BASAL, 6M and 12M, in that order.
         EXPECT_EQ(cell(m, "3", "peso", Timepoint::m12), OV::numeric(58));
         EXPECT_EQ(cell(m, "3", "peso", Timepoint::basal), OV::numeric(59));
         const auto& visits = m.subjects()[2].visits();
         ASSERT_EQ(visits.size(), 3u);
         EXPECT_EQ(visits[0].timepoint, Timepoint::basal);
         EXPECT_EQ(visits[2].timepoint, Timepoint::m12);
       },
       {}},
      {"a value emptied here is emptied there",
       [](const Study& s) { return with(s, "1", "peso", OV::empty()); },
       [](const Study& s) { return with(s, "2", "peso", OV::numeric(81)); },
       [](const Study& m) {
         // Emptying a value is a change: it reaches the merged study as an empty value, not as a
         // missing cell.
         EXPECT_TRUE(cell(m, "1", "peso")->isEmpty());
         EXPECT_EQ(cell(m, "2", "peso"), OV::numeric(81));
       },
       {}},
      {"an empty value written where none was stored is no change",
       [](const Study& s) { return with(s, "2", "talla", OV::empty()); },
       [](const Study& s) { return with(s, "2", "talla", OV::numeric(170)); },
       [](const Study& m) { EXPECT_EQ(cell(m, "2", "talla"), OV::numeric(170)); },
       {}},
      {"dictionary: a label edited on disk and a variable added here both stay, in local order",
       [](const Study& s) { return s.addingVariable(variable("imc")); },
       [](const Study& s) { return relabel(s, "sexo", "Sexo biológico"); },
       [](const Study& m) {
         // The local dictionary order decides, putting imc after the existing three, and the
         // remote label edit is still applied.
         EXPECT_EQ(names(m.dictionary()), (std::vector<std::string>{"peso", "sexo", "talla", "imc"}));
         EXPECT_EQ(m.variable("sexo")->fieldLabel, Text("Sexo biológico"));
       },
       {}},
      {"dictionary: one entry edited differently on both sides, the local one wins",
       [](const Study& s) { return relabel(s, "peso", "Peso (kg)"); },
       [](const Study& s) { return relabel(s, "peso", "Peso corporal"); },
       [](const Study& m) { EXPECT_EQ(m.variable("peso")->fieldLabel, Text("Peso (kg)")); },
       {"variable peso"}},
      {"catalogs by name: each side's change stays; the same catalog changed on both, local wins",
       [](const Study& s) { return s.upsertingCatalog({"SEXO", {"M", "F", "X"}}); },
       [](const Study& s) {
         // The remote changes two catalogs, but only SEXO was also changed locally, so only SEXO
         // conflicts.
         return s.upsertingCatalog({"SEXO", {"H", "M"}}).upsertingCatalog({"FUMA", {"Sí", "No", "Ex"}});
       },
       [](const Study& m) {
         EXPECT_EQ(m.catalog("SEXO")->values, (std::vector<Text>{"M", "F", "X"}));
         EXPECT_EQ(m.catalog("FUMA")->values, (std::vector<Text>{"Sí", "No", "Ex"}));
       },
       {"catálogo SEXO"}},
      {"a deprecation here keeps the value changed on disk under the deprecation key",
       [](const Study& s) { return s.deprecatingVariable("peso", kDeprecated); },
       [](const Study& s) { return with(s, "2", "peso", OV::numeric(81)); },
       [&](const Study& m) {
         // The local deprecation is applied to remote data. Subject 2's remote 81 and subject 1's
         // untouched 70 both move under the deprecated key, and peso is gone.
         EXPECT_EQ(m.variable("peso"), nullptr);
         EXPECT_EQ(cell(m, "2", deprecatedPeso.c_str()), OV::numeric(81));
         EXPECT_EQ(cell(m, "1", deprecatedPeso.c_str()), OV::numeric(70));
         EXPECT_EQ(cell(m, "2", "peso"), std::nullopt);
       },
       {}},
      {"the same deprecation, of the same changed value, on both sides is no conflict",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)).deprecatingVariable("peso", kDeprecated); },
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)).deprecatingVariable("peso", kDeprecated); },
       [&](const Study& m) {
         // An identical deprecation of an identical value on both sides merges like any other
         // equal change.
         EXPECT_EQ(cell(m, "1", deprecatedPeso.c_str()), OV::numeric(71));
         EXPECT_EQ(cell(m, "1", "peso"), std::nullopt);
       },
       {}},
      {"one variable deprecated on both sides at different moments stays under the disk's key",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)).deprecatingVariable("peso", kDeprecated); },
       [](const Study& s) {
         return with(s, "2", "peso", OV::numeric(82)).deprecatingVariable("peso", kDeprecatedLater);
       },
       [&](const Study& m) {
         // Both sides deprecated peso with different prefixes. The remote's key is kept, and the
         // local edit of subject 1 moves there too.
         const std::string theirs = std::string(kDeprecatedLater) + "peso";
         EXPECT_EQ(cell(m, "1", theirs.c_str()), OV::numeric(71)) << "the value changed here";
         EXPECT_EQ(cell(m, "2", theirs.c_str()), OV::numeric(82)) << "the value changed there";
         EXPECT_EQ(cell(m, "3", theirs.c_str(), Timepoint::m6), OV::numeric(60));
         // Nothing stays under the local prefix, either in baseline values or in visits.
         for (const char* record : {"1", "2"}) EXPECT_EQ(cell(m, record, deprecatedPeso.c_str()), std::nullopt);
         EXPECT_EQ(cell(m, "3", deprecatedPeso.c_str(), Timepoint::m6), std::nullopt);
       },
       {}},
      {"a variable deprecated on disk whose value was typed here stays, with both values",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)); },
       [](const Study& s) { return s.deprecatingVariable("peso", kDeprecated); },
       [&](const Study& m) {
         // Typing into peso locally brings the variable back in its original place, and the
         // remote's deprecated values stay. Two conflicts are reported: one for the cell and one
         // for the variable.
         ASSERT_NE(m.variable("peso"), nullptr);
         EXPECT_EQ(names(m.dictionary()), (std::vector<std::string>{"peso", "sexo", "talla"}));
         EXPECT_EQ(cell(m, "1", "peso"), OV::numeric(71));
         EXPECT_EQ(cell(m, "1", deprecatedPeso.c_str()), OV::numeric(70));
         // Subject 2 was not edited here, so its value stays only under the deprecated key.
         EXPECT_EQ(cell(m, "2", "peso"), std::nullopt) << "untouched values stay where the disk put them";
       },
       {"sujeto 1, peso", "variable peso"}},
      {"a variable removed on disk and untouched here stays removed",
       [](const Study& s) { return with(s, "1", "peso", OV::numeric(71)); },
       [](const Study& s) {
         // The remote drops talla, while the local change touched only peso.
         return s.withDictionary({variable("peso"), variable("sexo", Text("SEXO"))});
       },
       [](const Study& m) { EXPECT_EQ(m.variable("talla"), nullptr); },
       {}},
      {"subjects removed on disk stay removed unless typed into here; one added on disk stays",
       [](const Study& s) { return with(s, "3", "peso", OV::numeric(61), Timepoint::m6); },
       [](const Study& s) {
         // The remote drops subjects 2 and 3 and appends subject 4.
         Study r = withoutSubjects(s, {"2", "3"});
         std::vector<Subject> subjects = r.subjects().toVector();
         subjects.push_back(Subject(RecordID("4"), {{"peso", OV::numeric(90)}}, {}));
         return r.withSubjects(SubjectList(std::move(subjects)));
       },
       [](const Study& m) {
         // Subject 3 comes back because it was edited here, and it is placed after the remote's
         // subjects. Subject 2 stays removed.
         ASSERT_EQ(m.subjects().size(), 3u);
         EXPECT_EQ(m.subjects()[0].id(), RecordID("1"));
         EXPECT_EQ(m.subjects()[1].id(), RecordID("4"));
         EXPECT_EQ(m.subjects()[2].id(), RecordID("3"));
         EXPECT_EQ(cell(m, "3", "peso", Timepoint::m6), OV::numeric(61));
       },
       {"sujeto 3 (quitado en disco)"}},
      {"a deprecation here brings back no subject removed on disk; a typed value does",
       [](const Study& s) { return with(s, "3", "talla", OV::numeric(170)).deprecatingVariable("peso", kDeprecated); },
       [](const Study& s) { return withoutSubjects(s, {"2", "3"}); },
       [&](const Study& m) {
         // The deprecation rewrote subject 2's key, but that does not count as typing into subject
         // 2, so only subject 3 comes back.
         ASSERT_EQ(m.subjects().size(), 2u);
         EXPECT_EQ(m.subjects()[0].id(), RecordID("1"));
         EXPECT_EQ(m.subjects()[1].id(), RecordID("3"));
         EXPECT_EQ(cell(m, "3", "talla"), OV::numeric(170));
         EXPECT_EQ(cell(m, "1", deprecatedPeso.c_str()), OV::numeric(70));
       },
       {"sujeto 3 (quitado en disco)"}},
      {"a catalog removed on disk stays while a variable added here names it",
       [](const Study& s) { return s.addingVariable(variable("fuma", Text("FUMA"))); },
       [](const Study& s) { return s.removingCatalog("FUMA", true); },
       [](const Study& m) {
         // The remote removed FUMA, but the new local variable fuma points at it, so FUMA is kept
         // and a conflict is reported.
         ASSERT_NE(m.catalog("FUMA"), nullptr);
         EXPECT_NE(m.variable("fuma"), nullptr);
       },
       {"catálogo FUMA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh base for each case; local and remote are both derived from it.
    const Study base = baseStudy();
    const Study local = c.local(base);
    const Study remote = c.remote(base);
    // mergeStudies takes base, local and remote in that order, and returns the merged study
    // together with its conflicts.
    const StudyMerge merge = mergeStudies(base, local, remote);
    c.check(merge.study);
    std::vector<std::string> conflicts;
    for (const auto& conflict : merge.conflicts) conflicts.push_back(conflict.description());
    // Descriptions are compared in order, so the order of conflicts is part of what is checked.
    EXPECT_EQ(conflicts, c.conflicts);
    // The merged study keeps the remote's id.
    EXPECT_EQ(merge.study.id(), remote.id());
    // Merging again onto the result changes nothing more: every local change is in it.
    const StudyMerge again = mergeStudies(base, local, merge.study);
    EXPECT_EQ(again.study, merge.study);
  }
}

TEST(StudyMerge, WithoutARemoteChangeTheResultIsTheLocalStudy) {
  const Study base = baseStudy();
  // Locally, a variable is added, filled in for subject 2, and subject 3's 6M visit is edited.
  const Study local = with(with(base.addingVariable(variable("imc")), "2", "imc", OV::numeric(24.5)), "3", "peso",
                           OV::numeric(61), Timepoint::m6);
  const StudyMerge merge = mergeStudies(base, local, base);
  EXPECT_TRUE(merge.conflicts.empty());
  // With the remote equal to the base there is nothing to reconcile, so the result equals local
  // exactly.
  EXPECT_EQ(merge.study, local);
}

}  // namespace
}  // namespace sarvel::domain
