/*
 * Checks StudyBlueprint::validate, which gathers every problem into one ordered list instead of
 * stopping at the first. Also checks makeStudy, which turns a blueprint into a study with no
 * subjects. The variable helper makes baseline-only variables of a given type with an optional
 * catalog. The tp helper gives a timepoint labelled with its own id. The tests cover the order and
 * Spanish messages of the errors, what validation leaves unchecked, the fields carried into the
 * study, and that equality and hash cover every field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/study_blueprint.h"

namespace sarvel::domain {
namespace {

using E = StudyBlueprint::ValidationError;

VariableDef variable(const char* name, FieldType type, std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.fieldType = type;
  v.choicesCatalog = std::move(catalog);
  // Variables are baseline-only by default, so setting isLongitudinal gives a variable with both
  // flags.
  v.isBasalOnly = true;
  return v;
}

Timepoint tp(const char* id, int64_t order) { return Timepoint{id, order, Text(id)}; }

std::vector<std::string> descriptions(const std::vector<E>& errors) {
  std::vector<std::string> out;
  for (const E& e : errors) out.push_back(e.description());
  return out;
}

TEST(StudyBlueprint, ReportsEveryErrorInOrderWithItsMessage) {
  VariableDef both = variable("peso", FieldType::numeric);
  both.isLongitudinal = true;  // also baseline-only
  StudyBlueprint b{
      .name = " \n\t",
      .author = std::nullopt,
      .descriptionText = std::nullopt,
      .timepoints = {tp("BASAL", 0), tp("6M", 1), tp("BASAL", 2), tp("BASAL", 3)},
      .dictionary = {variable("sexo", FieldType::radio, Text("")),
                     variable("peso", FieldType::numeric),
                     both,
                     variable("talla", FieldType::numeric, Text("NO_EXISTE")),
                     variable("tipo", FieldType::dropdown, Text("TIPO")),
                     variable("grupo", FieldType::dropdown),
                     variable("marca", FieldType::checkbox),
                     variable("clase", FieldType::radio, Text("CLASE")),
                     both},
      .catalogs = {Catalog{"TIPO", {"a"}}, Catalog{"Tipo", {}}, Catalog{"TIPO", {"b"}}, Catalog{"TIPO", {}}},
  };
  // Errors come in this order. First the name. Then each repeat of a timepoint id after its first
  // use. Then, per variable in dictionary order, a duplicate followed by a flag clash (hence two
  // pairs for the copies of both). Then repeated catalog names, case-sensitive, so Tipo does not
  // count. Then catalog references: sexo's empty catalog name counts as none, talla is numeric yet
  // its unknown reference is still reported, and tipo and the catalog-free checkbox marca both
  // pass.
  const std::vector<E> expected = {
      E::emptyName(),
      E::duplicateTimepoint("BASAL"),
      E::duplicateTimepoint("BASAL"),
      E::duplicateVariable("peso"),
      E::basalOnlyAndLongitudinal("peso"),
      E::duplicateVariable("peso"),
      E::basalOnlyAndLongitudinal("peso"),
      E::duplicateCatalog("TIPO"),
      E::duplicateCatalog("TIPO"),
      E::missingCatalogForChoiceVariable("sexo"),
      E::unknownCatalogReference("talla", "NO_EXISTE"),
      E::missingCatalogForChoiceVariable("grupo"),
      E::unknownCatalogReference("clase", "CLASE"),
  };
  EXPECT_EQ(b.validate(), expected);
  // description() renders each error's Spanish message with its arguments filled in.
  EXPECT_EQ(descriptions(b.validate()),
            (std::vector<std::string>{
                "El estudio necesita un nombre.",
                "Timepoint duplicado: BASAL.",
                "Timepoint duplicado: BASAL.",
                "Variable duplicada: peso.",
                "La variable peso está marcada a la vez como basal_only y longitudinal.",
                "Variable duplicada: peso.",
                "La variable peso está marcada a la vez como basal_only y longitudinal.",
                "Catálogo duplicado: TIPO.",
                "Catálogo duplicado: TIPO.",
                "La variable sexo es dropdown/radio pero no apunta a un catálogo.",
                "La variable talla referencia el catálogo NO_EXISTE, que no existe.",
                "La variable grupo es dropdown/radio pero no apunta a un catálogo.",
                "La variable clase referencia el catálogo CLASE, que no existe.",
            }));
}

TEST(StudyBlueprint, EmptyNameAndNoTimepointsAlone) {
  // A name of only blanks counts as empty; with no timepoints, noTimepoints follows that error.
  const StudyBlueprint b{.name = "   ", .author = {}, .descriptionText = {}, .timepoints = {}, .dictionary = {}, .catalogs = {}};
  EXPECT_EQ(b.validate(), (std::vector<E>{E::emptyName(), E::noTimepoints()}));
  EXPECT_EQ(E::noTimepoints().description(), "Define al menos un timepoint (BASAL es obligatorio).");
}

TEST(StudyBlueprint, WhatValidationDoesNotCheck) {
  // An empty name, a minimum above the maximum and malformed branching logic all pass validation.
  VariableDef reversed = variable("", FieldType::numeric);
  reversed.textMin = 10;
  reversed.textMax = 0;
  reversed.isBasalOnly = false;  // neither flag
  reversed.branchingLogic = BranchingExpression::make(Text("a =="));
  const StudyBlueprint b{
      .name = " Estudio ",
      .author = Text(""),
      .descriptionText = std::nullopt,
      .timepoints = {tp("6M", 0)},  // no BASAL
      .dictionary = {reversed, variable("marca", FieldType::checkbox),
                     variable("tipo", FieldType::dropdown, Text("TIPO"))},
      .catalogs = {Catalog{"TIPO", {}}},
  };
  EXPECT_TRUE(b.validate().empty());
}

TEST(StudyBlueprint, MakeStudyCarriesTheBlueprintWithAFreshIdentity) {
  const StudyBlueprint b{
      .name = " Mi estudio ",
      .author = Text("Ana"),
      .descriptionText = Text("desc"),
      .timepoints = {tp("BASAL", 0), tp("6M", 1)},
      .dictionary = {variable("tipo", FieldType::dropdown, Text("TIPO"))},
      .catalogs = {Catalog{"TIPO", {"a", "b"}}},
  };
  const Study first = b.makeStudy();
  const Study second = b.makeStudy();
  // The name is kept with its surrounding blanks, not trimmed.
  EXPECT_EQ(first.name(), Text(" Mi estudio "));
  EXPECT_EQ(first.name().str(), " Mi estudio ");
  EXPECT_EQ(first.timepoints(), b.timepoints);
  EXPECT_EQ(first.dictionary(), b.dictionary);
  EXPECT_EQ(first.catalogs(), b.catalogs);
  EXPECT_TRUE(first.subjects().empty());
  // Each makeStudy call draws a new id, so two studies from one blueprint are never equal.
  EXPECT_NE(first.id(), second.id());
  EXPECT_FALSE(first == second);
}

TEST(StudyBlueprint, EqualityAndHashCoverEveryField) {
  const StudyBlueprint base{
      .name = "E",
      .author = Text("A"),
      .descriptionText = Text("D"),
      .timepoints = {tp("BASAL", 0)},
      .dictionary = {variable("x", FieldType::numeric)},
      .catalogs = {Catalog{"C", {"v"}}},
  };
  // Six copies, each with one different field changed, together covering every field of the
  // blueprint.
  std::vector<StudyBlueprint> changed(6, base);
  changed[0].name = "F";
  changed[1].author = std::nullopt;
  changed[2].descriptionText = Text("d");
  changed[3].timepoints[0].order = 1;
  changed[4].dictionary[0].isIdentifier = true;
  changed[5].catalogs[0].values.push_back("w");
  StudyBlueprint copy = base;
  EXPECT_EQ(copy, base);
  EXPECT_EQ(copy.hash(), base.hash());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(changed[i], base) << i;
    EXPECT_NE(changed[i].hash(), base.hash()) << i;
  }
  // Errors of different kinds with the same argument differ, and so do errors that differ only in
  // their second argument.
  EXPECT_NE(E::duplicateVariable("x"), E::duplicateCatalog("x"));
  EXPECT_NE(E::duplicateVariable("x").hash(), E::duplicateCatalog("x").hash());
  EXPECT_NE(E::unknownCatalogReference("x", "A"), E::unknownCatalogReference("x", "B"));
}

}  // namespace
}  // namespace sarvel::domain
