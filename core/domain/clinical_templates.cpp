/*
 * Builds each clinical template's variable dictionary from an embedded tab-separated table, and
 * its catalog list from code. On the first dictionary request the table is parsed into a map from
 * template identifier to its rows in table order. A malformed table throws logic_error naming the
 * line. Because a throwing static initialiser is retried, every later request parses and throws
 * again. Each catalogs() prepends the common catalogs to the template's own and keeps the result
 * in a function-local static.
 */
#include "core/domain/clinical_templates.h"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/domain/common_variables.h"
#include "core/kernel/number_text.h"

namespace sarvel::domain {

namespace embedded {
// Defined in the source generated from the table file at configure time.
extern const unsigned char kTemplateDictionaryTable[];
extern const std::size_t kTemplateDictionaryTableSize;
}  // namespace embedded

// The length comes from the generated size constant rather than a terminator, so the view covers
// exactly the table's bytes without copying them.
std::string_view templateDictionaryTable() {
  return std::string_view(reinterpret_cast<const char*>(embedded::kTemplateDictionaryTable),
                          embedded::kTemplateDictionaryTableSize);
}

namespace {

using kernel::Text;

// The first line must match this exactly: eleven tab-separated column names, the same count every
// data line must have.
constexpr std::string_view kHeader =
    "template\tvariableName\tdomain\tfieldLabel\tfieldType\tchoicesCatalog\ttextMin\ttextMax\tunit\ttiming\tfieldNote";

// Every separator yields a part, so empty cells survive: "a\t\tb" gives "a", "", "b", and an empty
// text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The table is constant data of the program: a malformed line is a build fault, reported
// loudly the first time a dictionary is asked for.
[[noreturn]] void malformed(std::size_t line, const std::string& what) {
  // Lines are counted from 1; 0 marks a template that has no rows at all.
  throw std::logic_error("template dictionary table, line " + std::to_string(line) + ": " + what);
}

std::optional<Text> optionalText(std::string_view cell) {
  // An empty cell means absent; any other cell is kept as is, untrimmed.
  if (cell.empty()) return std::nullopt;
  return Text(cell);
}

std::optional<double> optionalNumber(std::string_view cell, std::size_t line) {
  if (cell.empty()) return std::nullopt;
  const auto value = kernel::parseDecimal(cell);
  // A cell that parseDecimal rejects is a table fault, not an absent value.
  if (!value) malformed(line, "bad number '" + std::string(cell) + "'");
  return value;
}

std::map<std::string, std::vector<VariableDef>, std::less<>> parseTable() {
  std::string_view table = templateDictionaryTable();
  // One trailing newline is dropped so the last row is not followed by an empty line. A second one
  // would still produce an empty line, which fails the cell count.
  if (!table.empty() && table.back() == '\n') table.remove_suffix(1);
  const std::vector<std::string_view> lines = split(table, '\n');
  if (lines.empty() || lines.front() != kHeader) malformed(1, "unexpected header");
  std::map<std::string, std::vector<VariableDef>, std::less<>> byTemplate;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    const std::vector<std::string_view> cells = split(lines[i], '\t');
    if (cells.size() != 11) malformed(line, "expected 11 cells");
    VariableDef v;
    v.variableName = Text(cells[1]);
    v.domain = Text(cells[2]);
    v.fieldLabel = Text(cells[3]);
    const auto type = fieldTypeFromRaw(cells[4]);
    if (!type) malformed(line, "unknown field type '" + std::string(cells[4]) + "'");
    v.fieldType = *type;
    v.choicesCatalog = optionalText(cells[5]);
    v.textMin = optionalNumber(cells[6], line);
    v.textMax = optionalNumber(cells[7], line);
    v.unit = optionalText(cells[8]);
    // Exactly one of isBasalOnly and isLongitudinal is set per row; any other timing text fails.
    if (cells[9] == "baseline-only") {
      v.isBasalOnly = true;
    } else if (cells[9] == "longitudinal") {
      v.isLongitudinal = true;
    } else {
      malformed(line, "unknown timing '" + std::string(cells[9]) + "'");
    }
    v.fieldNote = optionalText(cells[10]);
    // Rows are grouped by the template column in table order. Templates no dictionary() asks for
    // are still parsed and checked.
    byTemplate[std::string(cells[0])].push_back(std::move(v));
  }
  return byTemplate;
}

const std::vector<VariableDef>& dictionaryOf(std::string_view templateId) {
  // Parsed once per process; a failed parse leaves the static uninitialised, so the next call
  // tries again.
  static const auto tables = parseTable();
  const auto it = tables.find(templateId);
  // An identifier with no rows is treated as a table fault too.
  if (it == tables.end()) malformed(0, "no rows for " + std::string(templateId));
  return it->second;
}

std::vector<Catalog> withCommonCatalogs(std::vector<Catalog> own) {
  // Common catalogs come first, then the template's own, with no merging of equal names.
  std::vector<Catalog> list = CommonCatalogs::all();
  list.insert(list.end(), own.begin(), own.end());
  return list;
}

}  // namespace

namespace CRSwNPTemplate {
const std::vector<Catalog>& catalogs() {
  // Built on the first call and kept, so the returned reference stays valid for the rest of the
  // program.
  static const std::vector<Catalog> list = withCommonCatalogs({
      Catalog{"BIOLOGIC_CRSWNP", {"Dupilumab", "Omalizumab", "Mepolizumab", "Ninguno"}},
      Catalog{"T2_MARKER", {"Eosinófilos sangre", "IgE total", "FeNO", "Ninguno"}},
      Catalog{"ASTHMA_STATUS", {"Sin asma", "Leve", "Moderada", "Severa"}},
      Catalog{"PRIOR_SURGERY", {"Ninguna", "FESS unilateral", "FESS bilateral", "≥2 cirugías"}},
  });
  return list;
}
// The identifier must match the table's template column exactly, or the lookup throws.
const std::vector<VariableDef>& dictionary() { return dictionaryOf("crswnpBiologics"); }
}  // namespace CRSwNPTemplate

namespace AAVGenericTemplate {
const std::vector<Catalog>& catalogs() {
  static const std::vector<Catalog> list = withCommonCatalogs({
      Catalog{"ANCA_TYPE", {"PR3+", "MPO+", "Doble+", "Negativo"}},
      Catalog{"AAV_SUBTYPE", {"GPA", "MPA", "Renal limitada"}},
      Catalog{"EUVAS_CATEGORY", {"Localizada", "Sistémica temprana", "Generalizada", "Severa", "Refractaria"}},
      Catalog{"INDUCTION_REGIMEN", {"Ciclofosfamida IV", "Ciclofosfamida oral", "Rituximab", "MTX", "MMF"}},
      Catalog{"MAINTENANCE_REGIMEN", {"Rituximab", "AZA", "MTX", "MMF", "Ninguno"}},
      Catalog{"RELAPSE_TYPE", {"Ninguno", "Menor", "Mayor"}},
      Catalog{"REMISSION_STATUS", {"Activa", "Parcial", "Completa"}},
  });
  return list;
}
const std::vector<VariableDef>& dictionary() { return dictionaryOf("aavGeneric"); }
}  // namespace AAVGenericTemplate

namespace RABiologicsTemplate {
const std::vector<Catalog>& catalogs() {
  static const std::vector<Catalog> list = withCommonCatalogs({
      Catalog{"RF_STATUS", {"Positivo", "Negativo"}},
      Catalog{"ACPA_STATUS", {"Positivo", "Negativo"}},
      Catalog{"BIOLOGIC_CLASS", {"Anti-TNF", "Anti-IL6", "JAKi", "Abatacept", "Rituximab", "Ninguno"}},
      Catalog{"EULAR_RESPONSE", {"Buena", "Moderada", "No respuesta"}},
  });
  return list;
}
const std::vector<VariableDef>& dictionary() { return dictionaryOf("raBiologics"); }
}  // namespace RABiologicsTemplate

namespace HFrEFTemplate {
const std::vector<Catalog>& catalogs() {
  static const std::vector<Catalog> list = withCommonCatalogs({
      Catalog{"NYHA", {"I", "II", "III", "IV"}},
      Catalog{"HF_ETIOLOGY", {"Isquémica", "Dilatada idiopática", "Hipertensiva", "Valvular", "Tóxica", "Otra"}},
      Catalog{"DEVICE", {"Ninguno", "ICD", "CRT-P", "CRT-D"}},
      Catalog{"MACE_TYPE", {"Ninguno", "Muerte CV", "IAM", "ACV", "Hospitalización IC"}},
  });
  return list;
}
const std::vector<VariableDef>& dictionary() { return dictionaryOf("hfRef"); }
}  // namespace HFrEFTemplate

namespace OncologySolidTumorTemplate {
const std::vector<Catalog>& catalogs() {
  static const std::vector<Catalog> list = withCommonCatalogs({
      Catalog{"ECOG_PS", {"0", "1", "2", "3", "4"}},
      Catalog{"RECIST_RESPONSE", {"CR", "PR", "SD", "PD", "NE"}},
      Catalog{"LINE_OF_THERAPY", {"1L", "2L", "3L", "≥4L"}},
      Catalog{"THERAPY_CLASS", {"Quimioterapia", "Inmunoterapia", "TKI", "Hormonal", "Combinación"}},
      Catalog{"CTCAE_GRADE", {"1", "2", "3", "4", "5"}},
      Catalog{"DOSE_MODIFICATION", {"Ninguna", "Reducción", "Suspensión temporal", "Suspensión definitiva"}},
      Catalog{"NONTARGET_STATUS", {"CR", "Persistencia", "Progresión"}},
  });
  return list;
}
const std::vector<VariableDef>& dictionary() { return dictionaryOf("oncologySolidTumor"); }
}  // namespace OncologySolidTumorTemplate

}  // namespace sarvel::domain
