#include "core/storage/read_back_check.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/domain/mutation_error.h"
#include "core/kernel/number_text.h"
#include "core/storage/patients_parser.h"
#include "core/storage/schema_sheet_renderer.h"
#include "core/storage/sheet_render_error.h"
#include "core/storage/workbook_layout.h"
#include "core/storage/workbook_reader.h"

namespace sarvel::storage {

using domain::ObservationMap;
using domain::ObservationValue;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using kernel::Text;

namespace {

// Where a value lives in a subject: the baseline values, or the visit of a timepoint.
struct Place {
  std::optional<Text> timepoint;  // the visit's timepoint identifier; none for the baseline
  Text key;
  friend bool operator==(const Place&, const Place&) = default;
};

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string describe(const Place& place) {
  return inQuotes(place.key.str()) + (place.timepoint ? " en " + place.timepoint->str() : std::string());
}

std::string describe(const ObservationValue& value) {
  switch (value.kind()) {
    case ObservationValue::Kind::empty: return "vacío";
    case ObservationValue::Kind::text: return inQuotes(value.asText()->str());
    case ObservationValue::Kind::numeric: return kernel::formatNumber(*value.asNumeric());
    case ObservationValue::Kind::boolean: return std::string(WorkbookLayout::flagText(*value.asBoolean()));
    case ObservationValue::Kind::missing: return std::to_string(domain::rawValue(*value.asMissing()));
  }
  return {};
}

const ObservationValue* valueAt(const Subject& subject, const Place& place) {
  const ObservationMap* map = &subject.basalObservations();
  if (place.timepoint) {
    map = nullptr;
    for (const domain::Visit& visit : subject.visits()) {
      if (visit.timepoint.id == *place.timepoint) {
        map = &visit.observations;
        break;
      }
    }
    if (map == nullptr) return nullptr;
  }
  const auto it = map->find(place.key);
  return it == map->end() ? nullptr : &it->second;
}

// Calls `f(place, value)` for every value of the subject.
template <typename F>
void forEachValue(const Subject& subject, F f) {
  for (const auto& [key, value] : subject.basalObservations()) f(Place{std::nullopt, key}, value);
  for (const domain::Visit& visit : subject.visits()) {
    for (const auto& [key, value] : visit.observations) f(Place{visit.timepoint.id, key}, value);
  }
}

// The subject without its empty values, and without the visits they leave empty. A cell of
// blanks reads as the empty value (and opens its visit), which a save writes as no cell: from
// that save on, the workbook holds neither.
Subject withoutEmptyValues(const Subject& subject) {
  bool any = false;
  forEachValue(subject, [&](const Place&, const ObservationValue& v) { any = any || v.isEmpty(); });
  if (!any) return subject;
  const auto kept = [](const ObservationMap& map) {
    ObservationMap out;
    for (const auto& [key, value] : map) {
      if (!value.isEmpty()) out.insert_or_assign(key, value);
    }
    return out;
  };
  std::vector<domain::Visit> visits;
  for (const domain::Visit& visit : subject.visits()) {
    ObservationMap observations = kept(visit.observations);
    if (!observations.empty()) visits.push_back(domain::Visit{visit.timepoint, std::move(observations)});
  }
  return Subject(subject.id(), kept(subject.basalObservations()), std::move(visits));
}

// How a load takes a study's values back: which variable decodes a key, and where a value
// stored under a key is found again. The patients sheet is read against the standard
// timepoints, as every load reads it.
class Reading {
 public:
  explicit Reading(const Study& study) : suffixes_(Timepoint::standard()) {
    for (const VariableDef& v : study.dictionary()) variables_.emplace(v.variableName, &v);
    // A variable that is not longitudinal named like the record-id header reads each
    // subject's record id, whatever the subject held for it.
    const auto it = variables_.find(Text(WorkbookLayout::kRecordIdHeader));
    if (it != variables_.end() && !it->second->isLongitudinal) recordIdVariable_ = it->second;
  }

  const VariableDef* variable(const Text& name) const {
    const auto it = variables_.find(name);
    return it == variables_.end() ? nullptr : it->second;
  }
  const VariableDef* recordIdVariable() const { return recordIdVariable_; }

  // The place a value written from `place` comes back to when every column reads back as its
  // own. A baseline value under a key that names no variable but ends with a timepoint's
  // suffix is written under that key, which reads as the visit of that timepoint: so the
  // layout keeps a deprecated variable's values whose old name had such an ending.
  Place placeOf(const Place& place) const {
    if (place.timepoint || variable(place.key) != nullptr) return place;
    const auto match = suffixes_.firstMatch(place.key.str());
    if (!match || match->base.empty() || variable(Text(match->base)) != nullptr) return place;
    return Place{Timepoint::standard()[match->timepointIndex].id, Text(match->base)};
  }

  // The value a cell written for `value` reads back as at `place`, or none when no cell is
  // written (an empty value, an empty text).
  std::optional<ObservationValue> stored(const ObservationValue& value, const Place& place) const {
    std::string text;
    CellKind kind = CellKind::number;
    switch (value.kind()) {
      case ObservationValue::Kind::empty: return std::nullopt;
      case ObservationValue::Kind::text:
        if (value.asText()->empty()) return std::nullopt;
        text = value.asText()->str();
        kind = CellKind::other;
        break;
      case ObservationValue::Kind::numeric: text = kernel::formatNumber(*value.asNumeric()); break;
      case ObservationValue::Kind::boolean:
        text = *value.asBoolean() ? "1" : "0";
        kind = CellKind::boolean;
        break;
      case ObservationValue::Kind::missing: text = std::to_string(domain::rawValue(*value.asMissing())); break;
    }
    if (const VariableDef* v = variable(place.key)) {
      PatientsParser::Value cell;
      cell.present = true;
      cell.text = std::move(text);
      cell.kind = kind;
      return PatientsParser::parseCell(cell, *v, false);
    }
    return WorkbookLayout::decodeExtraCell(text, kind);
  }

 private:
  std::unordered_map<Text, const VariableDef*> variables_;
  const VariableDef* recordIdVariable_ = nullptr;
  WorkbookLayout::TimepointSuffixes suffixes_;
};

// The dictionary row as the reader takes it back: optional texts of blanks only are none, an
// empty label is the variable's name, an expression of blanks only is none.
std::array<std::string, 19> rowAsRead(const VariableDef& v) {
  std::array<std::string, 19> row = SchemaSheetRenderer::dictionaryRow(v);
  for (std::size_t i : {2, 3, 6, 9, 10, 11, 14, 15, 16, 17}) {
    if (WorkbookLayout::trim(row[i]).empty()) row[i].clear();
  }
  if (row[4].empty()) row[4] = row[0];
  return row;
}

std::optional<std::string> dictionaryDifference(const Study& meant, const Study& back) {
  const auto& wanted = meant.dictionary();
  const auto& read = back.dictionary();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string& name = wanted[i].variableName.str();
    if (i >= read.size() || !(read[i].variableName == wanted[i].variableName)) {
      if (name.empty()) return std::string("Una variable sin nombre no se volvería a leer de DICCIONARIO.");
      return "La variable " + inQuotes(name) + " no se volvería a leer de DICCIONARIO.";
    }
    const auto expected = rowAsRead(wanted[i]);
    const auto got = SchemaSheetRenderer::dictionaryRow(read[i]);
    for (std::size_t j = 1; j < expected.size(); ++j) {
      if (expected[j] != got[j]) {
        return "El campo " + inQuotes(WorkbookLayout::kDictionaryHeaders[j]) + " de la variable " + inQuotes(name) +
               " se volvería a leer como " + inQuotes(got[j]) + ".";
      }
    }
  }
  if (read.size() > wanted.size()) {
    return "DICCIONARIO se volvería a leer con la variable " + inQuotes(read[wanted.size()].variableName.str()) +
           ", que no tiene.";
  }
  return std::nullopt;
}

std::optional<std::string> catalogDifference(const Study& meant, const Study& back) {
  const auto& wanted = meant.catalogs();
  const auto& read = back.catalogs();
  // Names first: a catalog's header is read trimmed, and two columns of one name feed one
  // catalog.
  std::unordered_map<Text, std::size_t> seen;
  for (const domain::Catalog& catalog : wanted) {
    const std::string& name = catalog.name.str();
    const std::string_view trimmed = WorkbookLayout::trim(name);
    if (trimmed.empty()) return std::string("Un catálogo sin nombre no se volvería a leer de CATALOGOS.");
    seen.emplace(Text(trimmed), seen.size());
    if (trimmed == name) continue;
    const bool joins =
        std::any_of(wanted.begin(), wanted.end(), [&](const domain::Catalog& c) { return c.name == Text(trimmed); });
    return "El catálogo " + inQuotes(name) + " se volvería a leer de CATALOGOS " +
           (joins ? "como parte del catálogo " : "como ") + inQuotes(trimmed) + ".";
  }
  if (seen.size() < wanted.size()) {
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (wanted[j].name == wanted[i].name) {
          return "Los dos catálogos " + inQuotes(wanted[i].name.str()) +
                 " se volverían a leer de CATALOGOS como uno.";
        }
      }
    }
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string& name = wanted[i].name.str();
    if (i >= read.size() || !(read[i].name == wanted[i].name)) {
      return "El catálogo " + inQuotes(name) + " no se volvería a leer de CATALOGOS.";
    }
    // Values are read trimmed, and a blank one is no value.
    std::vector<Text> values;
    for (const Text& value : wanted[i].values) {
      const std::string_view v = WorkbookLayout::trim(value.str());
      if (!v.empty()) values.emplace_back(v);
    }
    if (values != read[i].values) {
      std::string list;
      for (const Text& value : read[i].values) list += (list.empty() ? "" : ", ") + value.str();
      return "Los valores del catálogo " + inQuotes(name) + " se volverían a leer como: " + list + ".";
    }
  }
  if (read.size() > wanted.size()) {
    return "CATALOGOS se volvería a leer con el catálogo " + inQuotes(read[wanted.size()].name.str()) +
           ", que no tiene.";
  }
  return std::nullopt;
}

// A value the layout stores for a variable as a value of another meaning, said in a message
// (`where` names its place and its subject): a missing code on a variable whose cells keep none
// comes back as its number's text (on a date variable, as that number), a value the statistics
// count as given. What else the layout changes on purpose (a number given as text, a flag word on
// a checkbox, blanks around a text, a number on a text variable) keeps its meaning: a text reads
// as a number only where it spells that number in decimal form.
std::optional<std::string> changedMeaning(const ObservationValue& value, const ObservationValue& expected,
                                          const VariableDef* variable, const std::string& where) {
  if (variable == nullptr) return std::nullopt;
  if (value.asMissing() != nullptr && expected.asMissing() == nullptr) {
    return domain::missingCodeNotKeptMessage(*value.asMissing(), where, variable->variableName, variable->fieldType);
  }
  return std::nullopt;
}

std::optional<std::string> subjectDifference(const Study& meant, const Study& back) {
  const auto& wanted = meant.subjects();
  const auto& read = back.subjects();
  if (wanted.size() != read.size()) {
    return "PACIENTES_WIDE se volvería a leer con " + std::to_string(read.size()) + " pacientes en lugar de " +
           std::to_string(wanted.size()) + ".";
  }
  const Reading reading(meant);
  const VariableDef* recordIdVariable = reading.recordIdVariable();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const Subject& s = wanted[i];
    const Subject& b = read[i];
    const std::string id = s.id().rawValue.str();
    if (!(b.id() == s.id())) {
      return "El paciente " + inQuotes(id) + " se volvería a leer como " + inQuotes(b.id().rawValue.str()) + ".";
    }
    std::optional<std::string> difference;
    std::size_t expectedCount = 0;
    forEachValue(s, [&](const Place& place, const ObservationValue& value) {
      if (difference) return;
      if (recordIdVariable != nullptr && !place.timepoint && place.key == recordIdVariable->variableName) return;
      const Place to = reading.placeOf(place);
      const std::optional<ObservationValue> expected = reading.stored(value, to);
      if (!expected) return;
      ++expectedCount;
      const std::string where = " de " + describe(place) + " del paciente " + inQuotes(id);
      difference = changedMeaning(value, *expected, reading.variable(to.key), where);
      if (difference) return;
      const ObservationValue* got = valueAt(b, to);
      if (got != nullptr && *got == *expected) return;
      std::string what = "El valor " + describe(value) + where;
      if (got != nullptr) {
        difference = what + " se volvería a leer como " + describe(*got) + ".";
        return;
      }
      // Where it went instead: a value of the same content that the study does not hold there.
      std::optional<Place> elsewhere;
      forEachValue(b, [&](const Place& p, const ObservationValue& v) {
        if (!elsewhere && v == *expected && valueAt(s, p) == nullptr) elsewhere = p;
      });
      difference =
          what + (elsewhere ? " se volvería a leer en " + describe(*elsewhere) + "." : " no se volvería a leer.");
    });
    if (difference) return difference;
    if (recordIdVariable != nullptr) {
      const Place place{std::nullopt, recordIdVariable->variableName};
      const ObservationValue expected = WorkbookLayout::decodeCell(id, recordIdVariable->fieldType);
      const ObservationValue* got = valueAt(b, place);
      if (got == nullptr || !(*got == expected)) {
        return "El valor de " + describe(place) + " del paciente " + inQuotes(id) + " no se volvería a leer como " +
               describe(expected) + ".";
      }
      ++expectedCount;
    }
    std::size_t readCount = 0;
    forEachValue(b, [&](const Place&, const ObservationValue&) { ++readCount; });
    if (readCount != expectedCount) {
      // A value read back that no value of the study explains.
      forEachValue(b, [&](const Place& p, const ObservationValue& v) {
        if (difference || valueAt(s, p) != nullptr) return;
        if (recordIdVariable != nullptr && !p.timepoint && p.key == recordIdVariable->variableName) return;
        difference = "El paciente " + inQuotes(id) + " se volvería a leer con el valor " + describe(v) + " en " +
                     describe(p) + ", que no tiene.";
      });
      if (!difference) {
        difference = "Los valores del paciente " + inQuotes(id) + " no se volverían a leer como son.";
      }
      return difference;
    }
  }
  return std::nullopt;
}

// The patients sheet's columns, each tried with a value of its own in one subject: the
// subject read back must hold each value where its column took it from.
std::vector<std::string> unreadableColumns(const Study& study) {
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;
  std::vector<std::string> messages;
  try {
    const std::vector<Column> columns = SchemaSheetRenderer::columns(study, WorkbookLayout::kRecordIdHeader);
    ObservationMap baseline;
    std::vector<domain::Visit> visits;
    for (const Timepoint& tp : study.timepoints()) visits.push_back(domain::Visit{tp, {}});
    std::vector<std::pair<std::size_t, Place>> tried;  // column, where its value is put
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].kind == Column::Kind::recordId || columns[c].sources.empty()) continue;
      const Source& source = columns[c].sources.front();
      const ObservationValue marker = ObservationValue::text(Text("#" + std::to_string(c)));
      if (source.place == Source::Place::baseline) {
        baseline.insert_or_assign(source.key, marker);
        tried.emplace_back(c, Place{std::nullopt, source.key});
        continue;
      }
      for (domain::Visit& visit : visits) {
        if (!(visit.timepoint == *source.timepoint)) continue;
        visit.observations.insert_or_assign(source.key, marker);
        tried.emplace_back(c, Place{visit.timepoint.id, source.key});
        break;
      }
    }
    std::erase_if(visits, [](const domain::Visit& v) { return v.observations.empty(); });
    const Study probe = study.withSubjects(
        {Subject(domain::RecordID(Text("#")), std::move(baseline), std::move(visits))});
    const Study back = WorkbookReader::readBack(probe);
    std::unordered_map<std::string, Place> found;
    if (!back.subjects().empty()) {
      forEachValue(back.subjects()[0], [&](const Place& p, const ObservationValue& v) {
        if (const Text* t = v.asText()) found.emplace(t->str(), p);
      });
    }
    for (const auto& [c, place] : tried) {
      const auto it = found.find("#" + std::to_string(c));
      if (it != found.end() && it->second == place) continue;
      const Column& column = columns[c];
      const std::string where = it == found.end() ? "nada" : describe(it->second);
      if (column.kind == Column::Kind::basal || column.kind == Column::Kind::longitudinal) {
        messages.push_back("La variable " + inQuotes(column.variable.str()) +
                           " no se volvería a leer como ella misma: su columna " + inQuotes(column.header.str()) +
                           " de PACIENTES_WIDE se leería como " + where + ".");
      } else {
        messages.push_back("La columna " + inQuotes(column.header.str()) +
                           " de PACIENTES_WIDE se volvería a leer como " + where + " en lugar de " + describe(place) +
                           ".");
      }
    }
  } catch (const SheetRenderError& e) {
    messages.emplace_back(e.what());
  }
  return messages;
}

}  // namespace

std::vector<std::string> ReadBackCheck::unreadableNames(const Study& study) {
  std::vector<std::string> messages;
  // A patients sheet that cannot be written at all is the columns' to report, below.
  std::optional<Study> sheets;
  try {
    sheets = WorkbookReader::readBack(study.withSubjects({}));
  } catch (const SheetRenderError&) {
  }
  if (sheets) {
    if (auto d = dictionaryDifference(study, *sheets)) messages.push_back(std::move(*d));
    if (auto d = catalogDifference(study, *sheets)) messages.push_back(std::move(*d));
  }
  for (std::string& m : unreadableColumns(study)) messages.push_back(std::move(m));
  return messages;
}

Study ReadBackCheck::readBack(const Study& study, const Study* basis) {
  // The positions of the subjects to try: all of them, or those a change touched.
  std::vector<std::size_t> touched;
  const auto& subjects = study.subjects();
  const bool sameShape = basis != nullptr && basis->subjects().size() == subjects.size() &&
                         basis->timepoints() == study.timepoints() && basis->dictionary() == study.dictionary();
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    if (!sameShape || !subjects[i].sharesStorageWith(basis->subjects()[i])) touched.push_back(i);
  }
  const bool all = touched.size() == subjects.size();
  std::vector<Subject> tried;
  if (!all) {
    tried.reserve(touched.size());
    for (std::size_t i : touched) tried.push_back(subjects[i]);
  }
  const Study meant = all ? study : study.withSubjects(std::move(tried));

  const std::vector<std::string> names = unreadableNames(meant);
  if (!names.empty()) throw SheetRenderError::readsBackDifferently(names.front());
  Study back = WorkbookReader::readBack(meant);
  if (auto d = subjectDifference(meant, back)) throw SheetRenderError::readsBackDifferently(*d);
  std::vector<Subject> readSubjects;
  readSubjects.reserve(back.subjects().size());
  for (const Subject& subject : back.subjects()) readSubjects.push_back(withoutEmptyValues(subject));
  if (all) return back.withSubjects(std::move(readSubjects));
  domain::SubjectList read = subjects;
  for (std::size_t k = 0; k < touched.size(); ++k) read = read.replacing(touched[k], std::move(readSubjects[k]));
  return back.withSubjects(std::move(read));
}

}  // namespace sarvel::storage
