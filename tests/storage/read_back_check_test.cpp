// A save is checked against what it would read back: names must come back as themselves,
// whether or not a subject holds a value under them; values come back as the layout stores
// them.
#include "core/storage/read_back_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/sheet_render_error.h"

namespace sarvel::storage {
namespace {

using domain::FieldType;
using domain::ObservationMap;
using domain::ObservationValue;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using kernel::Text;

// A longitudinal variable is never basal-only and the other way round, so the one flag decides
// which kind the entry is.
domain::VariableDef variable(const std::string& name, FieldType type, bool longitudinal = false) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = "Demo";
  v.fieldLabel = "Etiqueta";
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = !longitudinal;
  return v;
}

// One subject, P1, holds edad 40 at baseline and peso 70 at the 6M visit. Every case starts from a
// fresh copy of this study, and the last check of the first test requires it to report no
// unreadable names.
Study baseStudy() {
  return Study(kernel::Uuid::random(), "estudio",
               {variable("v005", FieldType::text), variable("peso", FieldType::numeric, true),
                variable("edad", FieldType::numeric), variable("fumador", FieldType::checkbox)},
               {domain::Catalog{"NIVEL", {"Bajo", "Medio", "Alto", "Muy alto"}}}, Timepoint::standard(),
               {Subject(domain::RecordID(Text("P1")), {{Text("edad"), ObservationValue::numeric(40)}},
                        {domain::Visit{Timepoint::m6, {{Text("peso"), ObservationValue::numeric(70)}}}})});
}

// The variable goes at the end of a copied dictionary, and a new study is returned; `s` stays as
// it was.
Study withVariable(const Study& s, const domain::VariableDef& v) {
  std::vector<domain::VariableDef> dictionary = s.dictionary();
  dictionary.push_back(v);
  return s.withDictionary(std::move(dictionary));
}

// The study with one baseline value of the first subject set.
Study withBaseline(const Study& s, const std::string& key, ObservationValue value) {
  // The subject list is copied into a vector because the study's list is replaced whole. The study
  // needs at least one subject, since only the first one is changed.
  std::vector<Subject> subjects(s.subjects().begin(), s.subjects().end());
  ObservationMap values = subjects[0].basalObservations();
  // insert_or_assign replaces an existing key such as edad instead of silently keeping the old
  // value.
  values.insert_or_assign(Text(key), std::move(value));
  subjects[0] = subjects[0].withBasalObservations(std::move(values));
  return s.withSubjects(std::move(subjects));
}

// Each case changes a name in a way that would not read back as itself, and expects the refusal
// whether or not a subject holds a value under that name.
TEST(ReadBackCheck, NamesThatWouldReadBackAsSomethingElseAreRefusedWithOrWithoutValues) {
  struct Case {
    const char* what;
    std::function<Study(const Study&)> change;
    const char* value;  // the baseline key given a value in the second round, or null
    const char* message;  // a part of the first message
  };
  const std::vector<Case> cases = {
      {"a blank after the name", [](const Study& s) { return withVariable(s, variable("peso ", FieldType::text)); },
       "peso ", "La variable 'peso ' no se volvería a leer como ella misma: su columna 'peso ' de PACIENTES_WIDE se "
                "leería como 'peso'."},
      {"a blank before it", [](const Study& s) { return withVariable(s, variable(" nueva", FieldType::text)); },
       " nueva", "se leería como 'nueva'"},
      {"a tab after it", [](const Study& s) { return withVariable(s, variable("nueva\t", FieldType::text)); },
       "nueva\t", "se leería como 'nueva'"},
      {"a no-break space after it",
       [](const Study& s) { return withVariable(s, variable("nueva\u00a0", FieldType::text)); }, "nueva\u00a0",
       "se leería como 'nueva'"},
      {"another variable's timepoint column",
       [](const Study& s) { return withVariable(s, variable("v005_6M", FieldType::text)); }, "v005_6M",
       "La variable 'v005_6M' no se volvería a leer como ella misma: su columna 'v005_6M' de PACIENTES_WIDE se "
       "leería como 'v005' en 6M."},
      {"a longitudinal variable's column",
       [](const Study& s) { return withVariable(s, variable("peso_6M", FieldType::text)); }, "peso_6M",
       "La hoja PACIENTES_WIDE tendría dos columnas con el encabezado 'peso_6M'"},
      {"the record-id header with a blank after it",
       [](const Study& s) { return withVariable(s, variable("record_id ", FieldType::text)); }, "record_id ",
       "La hoja PACIENTES_WIDE tendría dos columnas con el encabezado 'record_id '"},
      {"no name", [](const Study& s) { return withVariable(s, variable("", FieldType::text)); }, nullptr,
       "Una variable sin nombre no se volvería a leer de DICCIONARIO."},
      {"a catalog name with a blank after it beside the same name",
       [](const Study& s) {
         // The trailing-blank catalog is appended as a separate entry beside NIVEL rather than
         // upserted, so both names are present and the trimmed one collides.
         auto catalogs = s.catalogs();
         catalogs.push_back(domain::Catalog{"NIVEL ", {"Nuevo"}});
         return s.withCatalogs(catalogs);
       },
       nullptr, "El catálogo 'NIVEL ' se volvería a leer de CATALOGOS como parte del catálogo 'NIVEL'."},
      {"a catalog name with a blank before it",
       [](const Study& s) { return s.upsertingCatalog(domain::Catalog{" SEXO", {"H", "M"}}); }, nullptr,
       "El catálogo ' SEXO' se volvería a leer de CATALOGOS como 'SEXO'."},
      {"a catalog without a name", [](const Study& s) { return s.upsertingCatalog(domain::Catalog{"", {"a"}}); },
       nullptr, "Un catálogo sin nombre no se volvería a leer de CATALOGOS."},
  };
  // For each case, the first reported name must contain the message fragment, and readBack must
  // throw SheetRenderError. When a key is given, a text value under it must be refused with a
  // message holding the same fragment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Study changed = c.change(baseStudy());
    const std::vector<std::string> names = ReadBackCheck::unreadableNames(changed);
    ASSERT_FALSE(names.empty());
    // Only the first reported name is checked, and only by containment, since the fragment may be
    // part of a longer sentence.
    EXPECT_NE(names.front().find(c.message), std::string::npos) << names.front();
    EXPECT_THROW(ReadBackCheck::readBack(changed), SheetRenderError);
    if (c.value) {
      try {
        ReadBackCheck::readBack(withBaseline(changed, c.value, ObservationValue::text(Text("dato"))));
        ADD_FAILURE() << "a value under an unreadable name was accepted";
      } catch (const SheetRenderError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
  // Checks that the base study has no unreadable names, so each refusal above comes from the
  // case's own change.
  EXPECT_TRUE(ReadBackCheck::unreadableNames(baseStudy()).empty());
}

// Each value is given at baseline and read back. For example, text "12" on numeric edad becomes
// numeric 12, and numeric -99 becomes the not-applicable missing code.
TEST(ReadBackCheck, ValuesReadBackAsTheLayoutStoresThem) {
  struct Case {
    const char* key;
    ObservationValue given;
    std::optional<ObservationValue> read;  // none: no value comes back
  };
  const std::vector<Case> cases = {
      {"edad", ObservationValue::text(Text("12")), ObservationValue::numeric(12)},
      {"edad", ObservationValue::numeric(-99), ObservationValue::missing(domain::MissingCode::notApplicable)},
      {"edad", ObservationValue::text(Text("12,5")), ObservationValue::numeric(12.5)},
      {"v005", ObservationValue::text(Text(" hola \n")), ObservationValue::text(Text("hola"))},
      {"v005", ObservationValue::text(Text("")), std::nullopt},
      // A cell of blanks reads as the empty value, which the next save writes as no cell.
      {"v005", ObservationValue::text(Text("  ")), std::nullopt},
      {"v005", ObservationValue::numeric(3.5), ObservationValue::text(Text("3.5"))},
      {"v005", ObservationValue::empty(), std::nullopt},
      {"fumador", ObservationValue::text(Text("Sí")), ObservationValue::boolean(true)},
      {"fumador", ObservationValue::text(Text("quizá")), ObservationValue::text(Text("quizá"))},
      // A key that names no variable keeps what it was written with.
      {"notas", ObservationValue::text(Text(" tal cual ")), ObservationValue::text(Text(" tal cual "))},
      {"notas", ObservationValue::numeric(-88), ObservationValue::missing(domain::MissingCode::notRecorded)},
      // A date variable keeps a number the number it is, also one that spells a missing code.
      {"fecha", ObservationValue::numeric(3.5), ObservationValue::numeric(3.5)},
      {"fecha", ObservationValue::numeric(-99), ObservationValue::numeric(-99)},
      {"fecha", ObservationValue::text(Text("2024-01-15")), ObservationValue::text(Text("2024-01-15"))},
      {"fecha", ObservationValue::text(Text("45306")), ObservationValue::text(Text("45306"))},
  };
  // Adds a date variable, fecha. The key notas stays out of the dictionary and stands for a key
  // that names no variable.
  const Study study = withVariable(baseStudy(), variable("fecha", FieldType::date));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.given.displayString());
    const Study back = ReadBackCheck::readBack(withBaseline(study, c.key, c.given));
    // A null timepoint looks up the subject's baseline values, which is where withBaseline put the
    // value.
    const ObservationValue* read = back.subjects()[0].observation(Text(c.key), std::nullopt);
    if (!c.read) {
      // A null result means the value was dropped, as with blank text on v005.
      EXPECT_EQ(read, nullptr);
      continue;
    }
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, *c.read);
    // The kind is checked on top of equality, so the test pins the kind itself. For example, text
    // "12" on edad must come back numeric, not as text.
    EXPECT_EQ(read->kind(), c.read->kind());
    // What it reads back as, a save writes again as it is.
    EXPECT_TRUE(ReadBackCheck::readBack(back) == back);
  }
}

TEST(ReadBackCheck, AValueThatWouldComeBackWithAnotherMeaningIsRefused) {
  // The dropdown is bound to the NIVEL catalog of the base study. It is added beside a radio, a
  // date and a calc variable, so every field type meets the same missing code.
  auto nivel = variable("nivel", FieldType::dropdown);
  nivel.choicesCatalog = Text("NIVEL");
  Study study = baseStudy();
  for (const domain::VariableDef& v : {nivel, variable("grado", FieldType::radio), variable("fecha", FieldType::date),
                                       variable("imc", FieldType::calc)}) {
    study = withVariable(study, v);
  }
  // The expected refusals show this code would be written as -88. That reads back as text on a
  // text variable and as a number on a date, changing its meaning in both cases.
  const ObservationValue code = ObservationValue::missing(domain::MissingCode::notRecorded);
  // The tail shared by every refusal, naming the only two types that keep a missing code.
  const std::string keepsNone = ", y solo las de tipo numeric y calc guardan un código de dato perdido.";
  struct Case {
    const char* key;
    ObservationValue given;
    std::string refusal;  // empty: read back as the layout stores it
  };
  const std::vector<Case> cases = {
      {"v005", code, "como el texto '-88': la variable 'v005' es de tipo text" + keepsNone},
      {"fumador", code, "la variable 'fumador' es de tipo checkbox" + keepsNone},
      {"nivel", code, "la variable 'nivel' es de tipo dropdown" + keepsNone},
      {"grado", code, "la variable 'grado' es de tipo radio" + keepsNone},
      {"fecha", code, "como el número -88: la variable 'fecha' es de tipo date" + keepsNone},
      {"edad", code, ""},
      {"imc", code, ""},
      // A text reads back as a number only where it spells one in decimal form.
      {"edad", ObservationValue::text(Text("0x1A")), ""},
      {"imc", ObservationValue::text(Text("-0x58")), ""},
      {"edad", ObservationValue::text(Text(" 1e3 ")), ""},
      {"v005", ObservationValue::text(Text("0x1A")), ""},
  };
  // Success is correct only when no refusal is expected. A throw is correct only when one is
  // expected and the message contains it. For example, edad is numeric, so the missing code
  // passes, while v005 is text and is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.given.displayString());
    try {
      ReadBackCheck::readBack(withBaseline(study, c.key, c.given));
      EXPECT_EQ(c.refusal, "") << "read back with another meaning";
    } catch (const SheetRenderError& e) {
      EXPECT_NE(c.refusal, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

TEST(ReadBackCheck, WhatTheLayoutMovesOnPurposeIsNoDifference) {
  // A deprecated variable whose old name ended like a timepoint's column: its baseline values
  // come back in that timepoint's visit, under the key without the ending.
  const std::string key = "_deprecated_2027-01-15T08-00-00Z__dolor_6M";
  // The deprecated key ends in _6M and is given as a baseline value of 3.
  const Study back = ReadBackCheck::readBack(withBaseline(baseStudy(), key, ObservationValue::numeric(3)));
  // The value is looked up at the 6M visit under the key without its ending.
  const ObservationValue* moved =
      back.subjects()[0].observation(Text("_deprecated_2027-01-15T08-00-00Z__dolor"), Timepoint::m6);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*moved, ObservationValue::numeric(3));

  // A variable named like the record-id header reads each subject's record id.
  const Study withRecordId = withVariable(baseStudy(), variable("record_id", FieldType::text));
  // The exact header name is accepted, unlike "record_id " with a blank, which the first test
  // refuses.
  EXPECT_TRUE(ReadBackCheck::unreadableNames(withRecordId).empty());
  const Study read = ReadBackCheck::readBack(withRecordId);
  // P1 holds no record_id observation, yet one reads back holding its record id, "P1".
  EXPECT_EQ(*read.subjects()[0].observation(Text("record_id"), std::nullopt), ObservationValue::text(Text("P1")));

  // Catalog values are read trimmed, and blank ones are none.
  const Study catalogs =
      ReadBackCheck::readBack(baseStudy().upsertingCatalog(domain::Catalog{"SEXO", {" H ", "  ", "M"}}));
  EXPECT_EQ(catalogs.catalog(Text("SEXO"))->values, (std::vector<Text>{"H", "M"}));
}

TEST(ReadBackCheck, BesideTheStudyReadOnlyTheSubjectsAChangeTouchedAreTried) {
  std::vector<Subject> subjects(baseStudy().subjects().begin(), baseStudy().subjects().end());
  subjects.push_back(Subject(domain::RecordID(Text("P2")), {{Text("v005"), ObservationValue::text(Text("b"))}}, {}));
  // `read` is a study already read back once, with two subjects, and serves as the earlier state
  // below.
  const Study read = ReadBackCheck::readBack(baseStudy().withSubjects(subjects));

  // Only the subject at index 1 changes, getting edad as the text "41".
  const Study changed = read.withSubjects(read.subjects().replacing(
      1, read.subjects()[1].withBasalObservations({{Text("edad"), ObservationValue::text(Text("41"))}})));
  // Given the earlier read, the result must equal a full read-back, while the untouched first
  // subject shares storage with the earlier one instead of being rebuilt.
  const Study back = ReadBackCheck::readBack(changed, &read);
  EXPECT_TRUE(back == ReadBackCheck::readBack(changed));
  EXPECT_TRUE(back.subjects()[0].sharesStorageWith(read.subjects()[0]));
  // Text "41" comes back numeric because edad is a numeric variable.
  EXPECT_EQ(*back.subjects()[1].observation(Text("edad"), std::nullopt), ObservationValue::numeric(41));

  // A touched subject is tried whole: a value its column would read as another's is refused.
  const Study misplaced = read.withSubjects(read.subjects().replacing(
      1, read.subjects()[1].withBasalObservations({{Text("v005_6M"), ObservationValue::text(Text("x"))}})));
  try {
    ReadBackCheck::readBack(misplaced, &read);
    ADD_FAILURE() << "a misplaced value was accepted";
  } catch (const SheetRenderError& e) {
    EXPECT_NE(std::string(e.what()).find("se volvería a leer como 'v005' en 6M"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sarvel::storage
