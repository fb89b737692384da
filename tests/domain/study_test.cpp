/*
 * Exercises the immutable Study. Every edit is a const method that returns a new study, and a
 * refused edit throws MutationError with a user-facing message while leaving the original
 * unchanged. Most tests start from sample(), a four-variable study whose variables a and c use
 * catalog sino. They cover dictionary edits, deprecation of variables into prefixed keys, catalog
 * upsert, removal and renaming, the consistency reports, and the domain and lookup helpers. Copies
 * and single-subject edits must reuse the storage of every untouched subject. SubjectList is
 * tested for lookup by record, order and replacement, and Study for equality and hashing that
 * include its identity.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::domain {
namespace {

using V = ObservationValue;

// Builds a minimal variable whose label is its name. Passing a catalog makes it a dropdown bound
// to that catalog; otherwise it is a plain text field.
VariableDef variable(const char* name, const char* domain = "", std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.domain = domain;
  v.fieldLabel = name;
  v.fieldType = catalog ? FieldType::dropdown : FieldType::text;
  v.choicesCatalog = std::move(catalog);
  return v;
}

// Shared fixture: a and c use "sino", b and d use no catalog, and b has an empty domain. P1 holds
// b both in its baseline map and in its basal visit, so any move of b must cover both places. P2
// holds only a and has no visits. Catalog sexo is referenced by no variable.
Study sample() {
  return Study(Uuid::random(), "Estudio",
               {variable("a", "Demografía", Text("sino")), variable("b", ""), variable("c", "Analítica", Text("sino")),
                variable("d", "Demografía")},
               {Catalog{"sino", {"Sí", "No"}}, Catalog{"sexo", {"H", "M"}}}, Timepoint::standard(),
               {Subject(RecordID("P1"), {{"b", V::text("x")}}, {Visit{Timepoint::basal, {{"b", V::numeric(1)}}}}),
                Subject(RecordID("P2"), {{"a", V::text("Sí")}}, {})});
}

// Runs a mutation that must fail and checks the message and that the study did not change.
void expectRefused(const Study& study, const std::function<Study(const Study&)>& mutation, const std::string& message) {
  // Copied up front, so the comparison below shows whether the failed call changed the study.
  const Study before = study;
  try {
    mutation(study);
    // Reached only when the mutation returned instead of throwing.
    ADD_FAILURE() << "expected: " << message;
  } catch (const MutationError& e) {
    // The message must match exactly. An exception of any other type is not caught here and fails
    // the test.
    EXPECT_EQ(std::string(e.what()), message);
  }
  EXPECT_EQ(study, before);
}

TEST(Study, RefusedMutationsGiveTheirMessageAndChangeNothing) {
  const Study s = sample();
  // Adding a second variable named a is refused even though this one has no catalog or domain: the
  // name alone decides.
  expectRefused(s, [](const Study& x) { return x.addingVariable(variable("a")); }, "Ya existe una variable llamada a.");
  expectRefused(s, [](const Study& x) { return x.updatingVariable("zz", [](VariableDef v) { return v; }); },
                "No existe ninguna variable llamada zz.");
  // Renaming a onto c's name is refused in the same way as adding a duplicate.
  expectRefused(s,
                [](const Study& x) {
                  return x.updatingVariable("a", [](VariableDef v) { v.variableName = "c"; return v; });
                },
                "Ya existe una variable llamada c.");
  expectRefused(s, [](const Study& x) { return x.deprecatingVariable("zz", "_deprecated_1__"); },
                "No existe ninguna variable llamada zz.");
  expectRefused(s, [](const Study& x) { return x.addingCatalog(Catalog{"sino", {}}); },
                "Ya existe un catálogo llamado sino.");
  // Forcing the removal does not help when the catalog does not exist.
  expectRefused(s, [](const Study& x) { return x.removingCatalog("nada", true); },
                "No existe ningún catálogo llamado nada.");
  // Without force, removing a referenced catalog is refused, and the message lists the referencing
  // variables in dictionary order.
  expectRefused(s, [](const Study& x) { return x.removingCatalog("sino", false); },
                "El catálogo sino lo referencian: a, c.");
}

TEST(Study, UpdatingVariable) {
  const Study s = sample();
  // The edited variable keeps its index, and the source study stays untouched, as the check on s
  // below shows.
  const Study relabeled = s.updatingVariable("c", [](VariableDef v) { v.fieldLabel = "Nuevo"; return v; });
  EXPECT_EQ(relabeled.dictionary()[2].fieldLabel, Text("Nuevo"));
  EXPECT_EQ(relabeled.dictionary().size(), 4u);
  EXPECT_EQ(s.dictionary()[2].fieldLabel, Text("c"));

  const Study renamed = s.updatingVariable("a", [](VariableDef v) { v.variableName = "A"; return v; });
  EXPECT_EQ(renamed.dictionary()[0].variableName, Text("A"));
  // Renaming a variable leaves the subjects as they were, so data stored under "a" is not moved to
  // "A".
  EXPECT_EQ(renamed.subjects(), s.subjects());  // values stay under the old key
}

// A missing code stays under a variable only while its type keeps one (numeric, calc): an edit
// or an addition that would give such a value a type that keeps none is refused, naming the
// first of them as a workbook would read it back; one that keeps the code's meaning passes.
TEST(Study, AMissingCodeIsNeverLeftUnderATypeThatKeepsNone) {
  // n is numeric and longitudinal, and t is text. P1's baseline holds a missing code under "x", a
  // name no variable has yet, and P2's 6M visit holds one under "n".
  VariableDef n = variable("n");
  n.fieldType = FieldType::numeric;
  n.isLongitudinal = true;
  const Study s(Uuid::random(), "Estudio", {n, variable("t")}, {}, Timepoint::standard(),
                {Subject(RecordID("P1"), {{"x", V::missing(MissingCode::notRecorded)}},
                         {Visit{Timepoint::basal, {{"n", V::numeric(3)}}}}),
                 Subject(RecordID("P2"), {}, {Visit{Timepoint::m6, {{"n", V::missing(MissingCode::notApplicable)}}}})});
  // Builds a mutation that changes only n's field type, one for each target type.
  const auto retyped = [](FieldType type) {
    return [type](const Study& x) { return x.updatingVariable("n", [type](VariableDef v) { v.fieldType = type; return v; }); };
  };
  // Builds the exact expected refusal from four parts: the code as written out, where the value
  // sits, the variable name and the target type name.
  const auto refusal = [](const std::string& code, const std::string& place, const std::string& name,
                          const std::string& type) {
    // A date variable's number cell stays a number; every other type reads the code as text.
    const std::string readAs = type == "date" ? "el número " + code : "el texto '" + code + "'";
    return "El código de dato perdido " + code + " de " + place + " se volvería a leer como " + readAs +
           ": la variable '" + name + "' es de tipo " + type +
           ", y solo las de tipo numeric y calc guardan un código de dato perdido.";
  };
  // Location strings as the messages phrase them: a visit value names the variable, the timepoint
  // id and the record; a baseline value names the variable and the record.
  const std::string inN = "'n' en 6M del paciente 'P2'";
  const std::string inX = "'x' del paciente 'P1'";
  struct Case {
    std::string name;
    std::function<Study(const Study&)> mutation;
    std::string refusal;  // empty: done
  };
  // Every non-numeric retype of n is refused and cites P2's 6M value as -99, while calc keeps
  // codes, so that retype passes. For x, becoming text over P1's baseline value, by rename or by
  // addition, is refused and cites it as -88; becoming numeric passes. Relabelling t passes
  // because no missing code sits under t.
  const std::vector<Case> cases = {
      {"to text", retyped(FieldType::text), refusal("-99", inN, "n", "text")},
      {"to date", retyped(FieldType::date), refusal("-99", inN, "n", "date")},
      {"to dropdown", retyped(FieldType::dropdown), refusal("-99", inN, "n", "dropdown")},
      {"to radio", retyped(FieldType::radio), refusal("-99", inN, "n", "radio")},
      {"to checkbox", retyped(FieldType::checkbox), refusal("-99", inN, "n", "checkbox")},
      {"to calc", retyped(FieldType::calc), ""},
      {"a text renamed onto the values of a column",
       [](const Study& x) { return x.updatingVariable("t", [](VariableDef v) { v.variableName = "x"; return v; }); },
       refusal("-88", inX, "x", "text")},
      {"a number renamed onto them",
       [](const Study& x) { return x.updatingVariable("n", [](VariableDef v) { v.variableName = "x"; return v; }); },
       ""},
      {"a text added over them", [](const Study& x) { return x.addingVariable(variable("x")); },
       refusal("-88", inX, "x", "text")},
      {"a number added over them",
       [](const Study& x) {
         VariableDef v = variable("x");
         v.fieldType = FieldType::numeric;
         return x.addingVariable(v);
       },
       ""},
      {"a text variable relabelled",
       [](const Study& x) { return x.updatingVariable("t", [](VariableDef v) { v.fieldLabel = "T"; return v; }); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusal.empty()) {
      // For cases that must pass, only the absence of an exception is checked, not the resulting
      // study.
      EXPECT_NO_THROW(c.mutation(s));
    } else {
      expectRefused(s, c.mutation, c.refusal);
    }
  }
}

TEST(Study, DeprecatingVariableMovesValuesUnderTheKey) {
  Study s = sample();
  s = s.withDictionary([&] {
    auto d = s.dictionary();
    // Two rows now share the name b, so the deprecation must drop both.
    d.push_back(variable("b"));  // a second row with the same name
    return d;
  }());
  // The deprecation key is the prefix followed by the variable name, as the key spelled out below
  // shows.
  const Study d = s.deprecatingVariable("b", "_deprecated_20260102_101112__");
  for (const VariableDef& v : d.dictionary()) EXPECT_NE(v.variableName, Text("b"));
  // Both b rows go, so 5 rows minus 2 leaves 3.
  EXPECT_EQ(d.dictionary().size(), 3u);
  const Text key = "_deprecated_20260102_101112__b";
  const Subject& p1 = d.subjects()[0];
  // P1's baseline text and its basal visit value both move from "b" to the key.
  EXPECT_EQ(*p1.observation(key, std::nullopt), V::text("x"));
  EXPECT_EQ(p1.observation("b", std::nullopt), nullptr);
  EXPECT_EQ(*p1.observation(key, Timepoint::basal), V::numeric(1));
  // P2 holds no b values, so its subject is passed on without being copied.
  EXPECT_TRUE(d.subjects()[1].sharesStorageWith(s.subjects()[1]));  // untouched subject not copied

  // A second deprecation under the same key would overwrite the values kept by the first.
  const Study again = d.addingVariable(variable("b")).withSubjects({Subject(RecordID("P1"), {{"b", V::text("y")}, {key, V::text("x")}}, {})});
  // Deprecating b again with the same prefix would write onto that existing key, so it is refused.
  expectRefused(again, [](const Study& x) { return x.deprecatingVariable("b", "_deprecated_20260102_101112__"); },
                "Ya existe una variable deprecada con la clave _deprecated_20260102_101112__b.");

  // With an empty prefix only the rows go.
  const Study plain = s.deprecatingVariable("b", "");
  // With an empty prefix every observation stays where it was, including the values under b.
  EXPECT_EQ(plain.subjects(), s.subjects());
  EXPECT_EQ(plain.dictionary().size(), 3u);
}

TEST(Study, Catalogs) {
  const Study s = sample();
  // Upserting an existing name replaces its values at its current position, and the count stays at
  // 2.
  const Study upserted = s.upsertingCatalog(Catalog{"sino", {"No", "Sí"}});
  EXPECT_EQ(upserted.catalogs()[0], (Catalog{"sino", {"No", "Sí"}}));
  EXPECT_EQ(upserted.catalogs().size(), 2u);
  // A catalog with an unknown name is appended at the end.
  EXPECT_EQ(s.upsertingCatalog(Catalog{"nuevo", {}}).catalogs().back().name, Text("nuevo"));

  // A forced removal drops the catalog but leaves a's reference to it in place, now pointing at
  // nothing.
  const Study forced = s.removingCatalog("sino", true);
  ASSERT_EQ(forced.catalogs().size(), 1u);
  EXPECT_EQ(forced.catalogs()[0].name, Text("sexo"));
  EXPECT_EQ(forced.variable("a")->choicesCatalog, Text("sino"));
  // sexo has no referencing variables, so it can be removed without force.
  EXPECT_EQ(s.removingCatalog("sexo", false).catalogs().size(), 1u);
}

TEST(Study, RenamingACatalogKeepsItsPlaceAndCarriesTheVariablesThatUsedIt) {
  const Study s = sample();  // a and c use "sino"; b and d use no catalog
  struct Case {
    const char* what;
    Text oldName;
    Catalog replacement;
    std::vector<Catalog> catalogs;
    std::vector<std::optional<Text>> references;  // of a, b, c, d
  };
  // In the third case sino disappears and its variables are pointed at sexo, whose values are
  // replaced by the new ones, so one catalog remains. In the last case the renamed catalog is
  // unreferenced, so no reference changes.
  const std::vector<Case> cases = {
      {"a used catalog gets a new name and keeps its column",
       "sino",
       Catalog{"respuesta", {"Sí", "No", "NS"}},
       {Catalog{"respuesta", {"Sí", "No", "NS"}}, Catalog{"sexo", {"H", "M"}}},
       {Text("respuesta"), std::nullopt, Text("respuesta"), std::nullopt}},
      {"its own name with new values: it stays where it was",
       "sino",
       Catalog{"sino", {"Sí", "No", "NS"}},
       {Catalog{"sino", {"Sí", "No", "NS"}}, Catalog{"sexo", {"H", "M"}}},
       {Text("sino"), std::nullopt, Text("sino"), std::nullopt}},
      {"onto an existing name: that catalog's values are replaced in place",
       "sino",
       Catalog{"sexo", {"Sí", "No"}},
       {Catalog{"sexo", {"Sí", "No"}}},
       {Text("sexo"), std::nullopt, Text("sexo"), std::nullopt}},
      {"a catalog no variable uses",
       "sexo",
       Catalog{"genero", {"H", "M"}},
       {Catalog{"sino", {"Sí", "No"}}, Catalog{"genero", {"H", "M"}}},
       {Text("sino"), std::nullopt, Text("sino"), std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Study renamed = s.renamingCatalog(c.oldName, c.replacement);
    EXPECT_EQ(renamed.catalogs(), c.catalogs);
    std::vector<std::optional<Text>> references;
    for (const VariableDef& v : renamed.dictionary()) references.push_back(v.choicesCatalog);
    EXPECT_EQ(references, c.references);
    // No rename may leave a variable pointing at a catalog that is gone.
    EXPECT_TRUE(renamed.variablesWithMissingCatalog().empty());
    // Renaming a catalog never touches subject data, not even values chosen from that catalog.
    EXPECT_EQ(renamed.subjects(), s.subjects());
  }
  expectRefused(s, [](const Study& x) { return x.renamingCatalog("nada", Catalog{"otro", {}}); },
                "No existe ningún catálogo llamado nada.");
}

TEST(Study, VariablesWithMissingCatalog) {
  Study s = sample();
  EXPECT_TRUE(s.variablesWithMissingCatalog().empty());
  // After the forced removal, a and c both point at the missing sino and are listed in dictionary
  // order.
  EXPECT_EQ(s.removingCatalog("sino", true).variablesWithMissingCatalog(), (std::vector<Text>{"a", "c"}));
  // An empty reference names no catalog at all; it is not a reference to a missing one.
  s = s.withDictionary({variable("e", "", Text("")), variable("f", "", Text("SEXO"))});
  EXPECT_EQ(s.variablesWithMissingCatalog(), (std::vector<Text>{"f"}));  // names match exactly
}

TEST(Study, RepeatedVariableNamesEachOnceInTheOrderOfTheirSecondUse) {
  const Study s = sample();
  EXPECT_TRUE(s.repeatedVariableNames().empty());
  // In this dictionary b stands at indexes 1, 3 and 5, and a at 0 and 4.
  const Study repeated = s.withDictionary(
      {variable("a"), variable("b"), variable("c"), variable("b"), variable("a"), variable("b"), variable("d")});
  // A name is reported when it is first seen again: b at index 3, then a at index 4. The third b
  // at index 5 adds nothing.
  EXPECT_EQ(repeated.repeatedVariableNames(), (std::vector<Text>{"b", "a"}));
}

TEST(Study, LookupsAndDomains) {
  const Study s = sample();
  // Each domain is listed once, in order of first appearance, and b's empty domain is left out; a
  // and d share "Demografía".
  EXPECT_EQ(s.domains(), (std::vector<Text>{"Demografía", "Analítica"}));
  // Lookups return pointers into the study's own lists, and nullptr for unknown names.
  EXPECT_EQ(s.variable("c"), &s.dictionary()[2]);
  EXPECT_EQ(s.variable("zz"), nullptr);
  EXPECT_EQ(s.catalog("sexo"), &s.catalogs()[1]);
  // A dictionary whose only domain is empty has no domains at all.
  EXPECT_TRUE(s.withDictionary({variable("x")}).domains().empty());
}

TEST(Study, CopiesShareStorageAndEditsCopyOnlyWhatChanges) {
  std::vector<Subject> subjects;
  // Subject i gets record P<i> and value i under b, so subject 42 holds 42.
  for (int i = 0; i < 10000; ++i) {
    subjects.emplace_back(RecordID("P" + std::to_string(i)), ObservationMap{{"b", V::numeric(i)}}, std::vector<Visit>{});
  }
  const Study s = sample().withSubjects(subjects);
  const Study copy = s;
  // A plain copy shares the subject list with the original.
  EXPECT_TRUE(copy.sharesSubjectsWith(s));
  EXPECT_EQ(copy, s);

  // Edit one subject: every other subject keeps sharing its storage with the original.
  const Study changed =
      s.withSubjects(s.subjects().replacing(42, s.subjects()[42].withBasalObservations({{"b", V::numeric(-1)}})));
  std::size_t shared = 0;
  for (std::size_t i = 0; i < changed.subjects().size(); ++i) {
    shared += changed.subjects()[i].sharesStorageWith(s.subjects()[i]) ? 1 : 0;
  }
  // Only the replaced index stops sharing storage: 10000 minus 1 gives 9999.
  EXPECT_EQ(shared, 9999u);
  EXPECT_FALSE(changed.subjects()[42].sharesStorageWith(s.subjects()[42]));
  EXPECT_NE(changed, s);
  EXPECT_NE(changed.hash(), s.hash());
  EXPECT_EQ(s.subjects()[42].basalObservations().at("b"), V::numeric(42));  // the original is unchanged
}

TEST(SubjectList, LooksUpByRecordAndKeepsItsOrder) {
  std::vector<Subject> subjects;
  // Records repeat: i % 150 gives P0 to P149 for rows 0 to 149, then P0 to P49 again for rows 150
  // to 199.
  for (int i = 0; i < 200; ++i) subjects.emplace_back(RecordID("P" + std::to_string(i % 150)), ObservationMap{}, std::vector<Visit>{});
  const SubjectList list(subjects);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.toVector(), subjects);
  // P7 stands at rows 7 and 157, and the lookup returns the first.
  EXPECT_EQ(list.indexOf(RecordID("P7")), 7u);
  EXPECT_EQ(list.indexOf(RecordID("P10")), 10u);  // P10 stands at rows 10 and 160: the first wins
  EXPECT_EQ(list.indexOf(RecordID("nobody")), std::nullopt);
  // The iterators support subtraction, and their difference equals the size.
  EXPECT_EQ(list.end() - list.begin(), 200);

  const Subject replacement(RecordID("P70"), {{"x", V::numeric(1)}}, {});
  // replacing leaves the list itself unchanged, as the check on list[70] below shows.
  const SubjectList edited = list.replacing(70, replacement);
  EXPECT_EQ(edited[70], replacement);
  // The replacement keeps record P70, so the lookup still finds it at index 70.
  EXPECT_EQ(edited.indexOf(RecordID("P70")), 70u);
  EXPECT_NE(edited, list);
  EXPECT_EQ(list[70], subjects[70]);
  // Putting the original subject back makes the lists equal again, because equality compares
  // content, not storage.
  EXPECT_EQ(edited.replacing(70, subjects[70]), list);  // equal content, different storage
  EXPECT_TRUE(SubjectList().empty());
}

TEST(Study, EqualityAndHash) {
  const Study s = sample();
  // Same content as s, but built with a new random id.
  const Study other(Uuid::random(), s.name(), s.dictionary(), s.catalogs(), s.timepoints(), s.subjects());
  EXPECT_NE(s, other);  // same content, different identity

  auto timepoints = s.timepoints();
  // Swapping two timepoints changes the hash, so schedule order is part of it.
  std::swap(timepoints[1], timepoints[2]);
  EXPECT_NE(s.withTimepoints(timepoints).hash(), s.hash());

  const Study zero = s.withSubjects({Subject(RecordID("P1"), {{"b", V::numeric(0.0)}}, {})});
  const Study negativeZero = s.withSubjects({Subject(RecordID("P1"), {{"b", V::numeric(-0.0)}}, {})});
  // Numeric 0.0 and -0.0 are treated as the same value for both equality and hash, so these equal
  // studies also hash alike.
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(zero.hash(), negativeZero.hash());
}

}  // namespace
}  // namespace sarvel::domain
