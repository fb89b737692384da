#pragma once
// The catalogs and data dictionaries of the five clinical templates. The dictionaries are
// kept in a table file (core/domain/data/template_dictionaries.tsv) compiled into the
// library; the catalogs are written here.
#include <string_view>
#include <vector>

#include "core/domain/catalog.h"
#include "core/domain/variable_def.h"

namespace sarvel::domain {

namespace CRSwNPTemplate {
const std::vector<Catalog>& catalogs();
const std::vector<VariableDef>& dictionary();
}  // namespace CRSwNPTemplate

namespace AAVGenericTemplate {
const std::vector<Catalog>& catalogs();
const std::vector<VariableDef>& dictionary();
}  // namespace AAVGenericTemplate

namespace RABiologicsTemplate {
const std::vector<Catalog>& catalogs();
const std::vector<VariableDef>& dictionary();
}  // namespace RABiologicsTemplate

namespace HFrEFTemplate {
const std::vector<Catalog>& catalogs();
const std::vector<VariableDef>& dictionary();
}  // namespace HFrEFTemplate

namespace OncologySolidTumorTemplate {
const std::vector<Catalog>& catalogs();
const std::vector<VariableDef>& dictionary();
}  // namespace OncologySolidTumorTemplate

// The bytes of the compiled-in dictionary table: a header line, then one tab-separated line
// per variable (template, variableName, domain, fieldLabel, fieldType, choicesCatalog,
// textMin, textMax, unit, timing, fieldNote); an empty cell is an absent field.
std::string_view templateDictionaryTable();

}  // namespace sarvel::domain
