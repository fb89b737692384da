#include "core/storage/schema_sheet_renderer.h"

#include <algorithm>
#include <unordered_map>

#include "core/kernel/number_text.h"
#include "core/storage/dictionary_parser.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/patients_parser.h"
#include "core/storage/sheet_render_error.h"
#include "core/storage/workbook_layout.h"

namespace sarvel::storage {

using domain::ObservationMap;
using domain::ObservationValue;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using kernel::Text;

namespace {

std::string optionalText(const std::optional<Text>& t) { return t ? t->str() : std::string(); }
std::string optionalNumber(const std::optional<double>& x) { return x ? kernel::formatNumber(*x) : std::string(); }

bool sameSource(const SchemaSheetRenderer::ValueSource& a, const SchemaSheetRenderer::ValueSource& b) {
  return a.place == b.place && a.key == b.key && a.timepoint == b.timepoint;
}

// The keys of a map that `keep` accepts, in code-point order, so that extra columns come out
// the same on every run. Most keys are current variables carried by their own columns; they
// are filtered out before sorting.
template <typename Keep>
std::vector<const Text*> sortedKeys(const ObservationMap& map, Keep keep) {
  std::vector<const Text*> keys;
  for (const auto& entry : map) {
    if (keep(entry.first)) keys.push_back(&entry.first);
  }
  std::sort(keys.begin(), keys.end(), [](const Text* a, const Text* b) { return *a < *b; });
  return keys;
}

class ColumnBuilder {
 public:
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;

  explicit ColumnBuilder(const Study& study) : study_(study) {
    // Keyed by the NFC bytes that Text equality compares; the names live in the study.
    for (const VariableDef& v : study.dictionary()) variables_.emplace(v.variableName.normalized(), &v);
  }

  // A column of its own: the record id and the variables' columns. A second column under
  // the same header is refused, even one carrying the same values (a variable listed twice in
  // the dictionary): the reader keeps only the later of two such columns, and the earlier
  // one's cells would read as data it does not read.
  void addFixed(Column column) {
    const bool inserted = byHeader_.emplace(Text(WorkbookLayout::trim(column.header.str())), columns_.size()).second;
    if (!inserted) throw SheetRenderError::duplicateHeader(column.header.str());
    columns_.push_back(std::move(column));
    ++fixedCount_;
  }

  // An extra column; extra columns with the same header become one column that takes its
  // value from any of their sources.
  void addExtra(Column column) {
    auto [it, inserted] = byHeader_.emplace(Text(WorkbookLayout::trim(column.header.str())), columns_.size());
    if (inserted) {
      columns_.push_back(std::move(column));
      return;
    }
    Column& existing = columns_[it->second];
    if (it->second < fixedCount_) {
      for (const Source& s : column.sources) {
        const bool carried = std::any_of(existing.sources.begin(), existing.sources.end(),
                                         [&](const Source& e) { return sameSource(e, s); });
        if (!carried) throw SheetRenderError::duplicateHeader(column.header.str());
      }
      return;
    }
    for (Source& s : column.sources) {
      const bool known = std::any_of(existing.sources.begin(), existing.sources.end(),
                                     [&](const Source& e) { return sameSource(e, s); });
      if (!known) existing.sources.push_back(std::move(s));
    }
  }

  const VariableDef* variable(const Text& name) const {
    const auto it = variables_.find(name.normalized());
    return it == variables_.end() ? nullptr : it->second;
  }

  bool studyHasTimepoint(const Timepoint& tp) const {
    return std::find(study_.timepoints().begin(), study_.timepoints().end(), tp) != study_.timepoints().end();
  }

  std::vector<Column> take() { return std::move(columns_); }

 private:
  const Study& study_;
  std::unordered_map<std::string_view, const VariableDef*> variables_;
  std::unordered_map<Text, std::size_t> byHeader_;
  std::vector<Column> columns_;
  std::size_t fixedCount_ = 0;
};

void collectExtraColumns(const Study& study, ColumnBuilder& builder) {
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;
  const WorkbookLayout::TimepointSuffixes suffixes(study.timepoints());

  for (const Subject& subject : study.subjects()) {
    // A variable's baseline value is carried by its own column unless the variable is
    // longitudinal: its columns read its visits.
    const auto needsBaselineColumn = [&](const Text& key) {
      const VariableDef* v = builder.variable(key);
      return v == nullptr || v->isLongitudinal;
    };
    for (const Text* keyPointer : sortedKeys(subject.basalObservations(), needsBaselineColumn)) {
      const Text& key = *keyPointer;
      if (builder.variable(key) != nullptr) {
        builder.addExtra(Column{key, Column::Kind::basal, key, std::nullopt, false,
                                {Source{Source::Place::baseline, key, std::nullopt}}});
        continue;
      }
      const auto match = suffixes.firstMatch(key.str());
      if (match && builder.variable(Text(match->base)) != nullptr) {
        // The header would read back as that variable's visit value; it is written under its
        // own key, and the header check refuses it if it clashes with a real column.
        builder.addExtra(Column{key, Column::Kind::deprecated, {}, std::nullopt, false,
                                {Source{Source::Place::baseline, key, std::nullopt}}});
      } else if (match) {
        const Timepoint& tp = study.timepoints()[match->timepointIndex];
        builder.addExtra(Column{key, Column::Kind::deprecated, {}, tp, true,
                                {Source{Source::Place::visit, Text(match->base), tp},
                                 Source{Source::Place::baseline, key, std::nullopt}}});
      } else {
        // Only the baseline value: a visit value under the same key has a column of its own
        // (key, "_", timepoint), and copying it here would read back as a new baseline value.
        builder.addExtra(Column{key, Column::Kind::deprecated, {}, std::nullopt, false,
                                {Source{Source::Place::baseline, key, std::nullopt}}});
      }
    }
    for (const domain::Visit& visit : subject.visits()) {
      const Timepoint& tp = visit.timepoint;
      // A variable's visit value is carried by its own column when the variable is
      // longitudinal and the study lists the visit's timepoint.
      const bool listed = builder.studyHasTimepoint(tp);
      const auto needsVisitColumn = [&](const Text& key) {
        const VariableDef* v = builder.variable(key);
        return v == nullptr || !v->isLongitudinal || !listed;
      };
      for (const Text* keyPointer : sortedKeys(visit.observations, needsVisitColumn)) {
        const Text& key = *keyPointer;
        const Text header(key.str() + "_" + tp.id.str());
        if (builder.variable(key) != nullptr) {
          builder.addExtra(Column{header, Column::Kind::longitudinal, key, tp, false,
                                  {Source{Source::Place::visit, key, tp}}});
          continue;
        }
        builder.addExtra(Column{header, Column::Kind::deprecated, {}, tp, true,
                                {Source{Source::Place::visit, key, tp},
                                 Source{Source::Place::baseline, header, std::nullopt}}});
      }
    }
  }
}

// Where each value of a subject goes: every (place, key) source of the columns, looked up by
// the key's NFC bytes, so that a subject's maps are walked once and nothing is looked up per
// column.
class ValueRouter {
 public:
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;

  ValueRouter(const Study& study, const std::vector<Column>& columns)
      : study_(study), columns_(columns), visitColumn_(study.timepoints().size()), duplicateOf_(columns.size()) {
    const auto& tps = study.timepoints();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      duplicateOf_[c] = c;
      for (const Source& source : columns[c].sources) {
        const std::string_view key = source.key.normalized();
        if (source.place == Source::Place::baseline) {
          route(baselineColumn_, key, c);
          continue;
        }
        const auto at = std::find(tps.begin(), tps.end(), *source.timepoint);
        if (at == tps.end()) {
          unlisted_.emplace_back(c, &source);
        } else {
          route(visitColumn_[static_cast<std::size_t>(at - tps.begin())], key, c);
        }
      }
    }
    slots_.assign(columns.size(), nullptr);
    seenTimepoint_.assign(tps.size(), false);
  }

  // The value of each column for `subject` (null for none). Throws SheetRenderError when
  // two of a column's sources both hold a value.
  const std::vector<const ObservationValue*>& route(const Subject& subject) {
    std::fill(slots_.begin(), slots_.end(), nullptr);
    std::fill(seenTimepoint_.begin(), seenTimepoint_.end(), false);
    placeAll(baselineColumn_, subject.basalObservations(), subject);
    const auto& tps = study_.timepoints();
    for (const domain::Visit& visit : subject.visits()) {
      bool counted = false;
      for (std::size_t i = 0; i < tps.size(); ++i) {
        // As Subject::visit does, the first visit of a timepoint is the one that counts.
        if (seenTimepoint_[i] || !(tps[i] == visit.timepoint)) continue;
        seenTimepoint_[i] = true;
        counted = true;
        placeAll(visitColumn_[i], visit.observations, subject);
      }
      if (!counted) sawUncarried_ = true;
    }
    for (const auto& [column, source] : unlisted_) {
      const domain::Visit* visit = subject.visit(*source->timepoint);
      if (visit == nullptr) continue;
      const auto it = visit->observations.find(source->key);
      if (it != visit->observations.end()) fill(column, it->second, subject);
    }
    for (std::size_t c = 0; c < slots_.size(); ++c) {
      if (duplicateOf_[c] != c) slots_[c] = slots_[duplicateOf_[c]];
    }
    return slots_;
  }

  // True once a routed subject had a value that no column carries, or a visit that was not
  // read (a timepoint the study does not list, or a second visit of one).
  bool sawUncarried() const { return sawUncarried_; }

 private:
  using Routes = std::unordered_map<std::string_view, std::size_t>;

  // A source already routed belongs to an earlier column as well: that column's value is
  // copied, so that neither loses it.
  void route(Routes& routes, std::string_view key, std::size_t column) {
    const auto [it, inserted] = routes.emplace(key, column);
    if (!inserted && it->second != column) duplicateOf_[column] = it->second;
  }

  void placeAll(const Routes& routes, const ObservationMap& map, const Subject& subject) {
    for (const auto& [key, value] : map) place(routes, key, value, subject);
  }

  void place(const Routes& routes, const Text& key, const ObservationValue& value, const Subject& subject) {
    const auto it = routes.find(key.normalized());
    if (it != routes.end()) {
      fill(it->second, value, subject);
    } else {
      sawUncarried_ = true;
    }
  }

  void fill(std::size_t column, const ObservationValue& value, const Subject& subject) {
    if (slots_[column] != nullptr) {
      throw SheetRenderError::conflictingValues(columns_[column].header.str(), subject.id().rawValue.str());
    }
    slots_[column] = &value;
  }

  const Study& study_;
  const std::vector<Column>& columns_;
  Routes baselineColumn_;
  std::vector<Routes> visitColumn_;
  std::vector<std::pair<std::size_t, const Source*>> unlisted_;
  std::vector<std::size_t> duplicateOf_;
  std::vector<const ObservationValue*> slots_;
  std::vector<bool> seenTimepoint_;
  bool sawUncarried_ = false;
};

void addVariableColumns(const Study& study, std::string_view recordIdHeader, ColumnBuilder& builder) {
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;
  // A variable that is not longitudinal named exactly like the record-id header (REDCap-style
  // dictionaries list "record_id") is that column: the reader gives it each subject's record id.
  const Text header(recordIdHeader);
  const VariableDef* recordIdVariable = builder.variable(header);
  if (recordIdVariable != nullptr && recordIdVariable->isLongitudinal) recordIdVariable = nullptr;
  Column recordId{header, Column::Kind::recordId, {}, std::nullopt, false, {}};
  if (recordIdVariable != nullptr) {
    recordId.variable = recordIdVariable->variableName;
    recordId.sources.push_back(Source{Source::Place::baseline, recordIdVariable->variableName, std::nullopt});
  }
  builder.addFixed(std::move(recordId));
  for (const VariableDef& v : study.dictionary()) {
    if (&v == recordIdVariable) continue;
    if (v.isLongitudinal) {
      for (const Timepoint& tp : study.timepoints()) {
        builder.addFixed(Column{Text(v.variableName.str() + "_" + tp.id.str()), Column::Kind::longitudinal,
                                v.variableName, tp, false, {Source{Source::Place::visit, v.variableName, tp}}});
      }
    } else {
      builder.addFixed(Column{v.variableName, Column::Kind::basal, v.variableName, std::nullopt, false,
                              {Source{Source::Place::baseline, v.variableName, std::nullopt}}});
    }
  }
}

// Routes every subject's values into `cols` as the sheet would hold them, refusing what would
// not read back, and writes the sheet into `out` unless it is null (a check that it can be
// written). Returns false, having stopped, when `carriedOnly` is set and a subject holds a
// value that none of the columns carries.
bool routePatients(const Study& study, const std::vector<SchemaSheetRenderer::PatientColumn>& cols,
                   bool carriedOnly, std::string* out) {
  using Column = SchemaSheetRenderer::PatientColumn;
  ValueRouter router(study, cols);
  const VariableDef* recordIdVariable = nullptr;
  for (const Column& column : cols) {
    if (column.kind == Column::Kind::recordId && !column.sources.empty()) recordIdVariable = study.variable(column.variable);
  }

  if (out) {
    out->reserve(1024 + cols.size() * 48 * (study.subjects().size() + 1));
    OOXMLBuilder::appendWorksheetStart(*out);
    OOXMLBuilder::appendRowStart(*out, 1);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      OOXMLBuilder::appendTextCell(*out, static_cast<int64_t>(c + 1), 1, cols[c].header.str());
    }
    OOXMLBuilder::appendRowEnd(*out);
  }

  int64_t row = 2;
  for (const Subject& subject : study.subjects()) {
    const auto& values = router.route(subject);
    if (carriedOnly && router.sawUncarried()) return false;
    if (out) OOXMLBuilder::appendRowStart(*out, row);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const auto column = static_cast<int64_t>(c + 1);
      if (cols[c].kind == Column::Kind::recordId) {
        // The record-id variable's value must be what reading the column back gives it.
        if (values[c] != nullptr && !values[c]->isEmpty() && recordIdVariable != nullptr &&
            !(*values[c] == PatientsParser::parseValue(subject.id().rawValue.str(), *recordIdVariable))) {
          throw SheetRenderError::recordIdVariableValue(cols[c].header.str(), subject.id().rawValue.str());
        }
        if (out) OOXMLBuilder::appendTextCell(*out, column, row, subject.id().rawValue.str());
      } else if (values[c] != nullptr && out) {
        OOXMLBuilder::appendValueCell(*out, column, row, *values[c]);
      }
    }
    if (out) OOXMLBuilder::appendRowEnd(*out);
    ++row;
  }
  if (out) OOXMLBuilder::appendWorksheetEnd(*out);
  return true;
}

// The patients sheet into `out`, or only its checks when `out` is null.
void patientsSheet(const Study& study, std::string_view recordIdHeader, std::string* out) {
  // Nearly always the record id and the variables' columns carry every value, and then they
  // are all the columns there are: route with them in one pass over the subjects. Finding the
  // extra columns takes a pass of its own, made only when a subject turns out to need one.
  {
    ColumnBuilder builder(study);
    addVariableColumns(study, recordIdHeader, builder);
    if (out) out->clear();
    if (routePatients(study, builder.take(), true, out)) return;
  }
  if (out) out->clear();
  routePatients(study, SchemaSheetRenderer::columns(study, recordIdHeader), false, out);
}

}  // namespace

std::array<std::string, 19> SchemaSheetRenderer::dictionaryRow(const VariableDef& v) {
  return {v.variableName.str(),
          v.domain.str(),
          optionalText(v.formRedcap),
          optionalText(v.eventRedcap),
          v.fieldLabel.str(),
          std::string(domain::rawValue(v.fieldType)),
          optionalText(v.choicesCatalog),
          optionalNumber(v.textMin),
          optionalNumber(v.textMax),
          optionalText(v.unit),
          v.branchingLogic ? v.branchingLogic->raw().str() : std::string(),
          v.calcFormula ? v.calcFormula->templateText().str() : std::string(),
          std::string(WorkbookLayout::flagText(v.isLongitudinal)),
          std::string(WorkbookLayout::flagText(v.isBasalOnly)),
          optionalText(v.fieldNote),
          optionalText(v.source),
          optionalText(v.addedInVersion),
          optionalText(v.spssLabel),
          std::string(WorkbookLayout::flagText(v.isIdentifier))};
}

std::string SchemaSheetRenderer::renderDictionarySheet(const Study& study) {
  std::string out;
  out.reserve(1024 + study.dictionary().size() * 1024);
  OOXMLBuilder::appendWorksheetStart(out);
  OOXMLBuilder::appendRowStart(out, 1);
  for (std::size_t i = 0; i < DictionaryParser::expectedHeaders.size(); ++i) {
    OOXMLBuilder::appendTextCell(out, static_cast<int64_t>(i + 1), 1, DictionaryParser::expectedHeaders[i]);
  }
  OOXMLBuilder::appendRowEnd(out);
  int64_t row = 2;
  for (const VariableDef& v : study.dictionary()) {
    const auto texts = dictionaryRow(v);
    OOXMLBuilder::appendRowStart(out, row);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i].empty()) OOXMLBuilder::appendTextCell(out, static_cast<int64_t>(i + 1), row, texts[i]);
    }
    OOXMLBuilder::appendRowEnd(out);
    ++row;
  }
  OOXMLBuilder::appendWorksheetEnd(out);
  return out;
}

std::string SchemaSheetRenderer::renderCatalogosSheet(const Study& study) {
  std::string out;
  OOXMLBuilder::appendWorksheetStart(out);
  const auto& catalogs = study.catalogs();
  if (!catalogs.empty()) {
    OOXMLBuilder::appendRowStart(out, 1);
    for (std::size_t j = 0; j < catalogs.size(); ++j) {
      OOXMLBuilder::appendTextCell(out, static_cast<int64_t>(j + 1), 1, catalogs[j].name.str());
    }
    OOXMLBuilder::appendRowEnd(out);
    std::size_t longest = 0;
    for (const auto& c : catalogs) longest = std::max(longest, c.values.size());
    for (std::size_t r = 0; r < longest; ++r) {
      const auto row = static_cast<int64_t>(r + 2);
      OOXMLBuilder::appendRowStart(out, row);
      for (std::size_t j = 0; j < catalogs.size(); ++j) {
        if (r < catalogs[j].values.size()) {
          OOXMLBuilder::appendTextCell(out, static_cast<int64_t>(j + 1), row, catalogs[j].values[r].str());
        }
      }
      OOXMLBuilder::appendRowEnd(out);
    }
  }
  OOXMLBuilder::appendWorksheetEnd(out);
  return out;
}

std::vector<SchemaSheetRenderer::PatientColumn> SchemaSheetRenderer::columns(const Study& study,
                                                                             std::string_view recordIdHeader) {
  ColumnBuilder builder(study);
  addVariableColumns(study, recordIdHeader, builder);
  collectExtraColumns(study, builder);
  return builder.take();
}

std::string SchemaSheetRenderer::renderPatientsSheet(const Study& study, std::string_view recordIdHeader) {
  std::string out;
  patientsSheet(study, recordIdHeader, &out);
  return out;
}

void SchemaSheetRenderer::checkPatientsSheet(const Study& study, std::string_view recordIdHeader) {
  patientsSheet(study, recordIdHeader, nullptr);
}

}  // namespace sarvel::storage
