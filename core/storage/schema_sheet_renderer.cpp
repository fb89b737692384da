#include "core/storage/schema_sheet_renderer.h"

#include <algorithm>
#include <unordered_map>

#include "core/kernel/number_text.h"
#include "core/storage/ooxml_builder.h"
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

// Keys of a map in code-point order, so that extra columns come out the same on every run.
std::vector<const Text*> sortedKeys(const ObservationMap& map) {
  std::vector<const Text*> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(&entry.first);
  std::sort(keys.begin(), keys.end(), [](const Text* a, const Text* b) { return *a < *b; });
  return keys;
}

class ColumnBuilder {
 public:
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;

  explicit ColumnBuilder(const Study& study) : study_(study) {
    for (const VariableDef& v : study.dictionary()) variables_.emplace(v.variableName, &v);
  }

  // A column of its own: the record id and the variables' columns. A second column under
  // the same header is allowed only when it carries exactly the same values (a variable
  // listed twice in the dictionary).
  void addFixed(Column column) {
    auto [it, inserted] = byHeader_.emplace(Text(WorkbookLayout::trim(column.header.str())), columns_.size());
    if (!inserted && !sameSources(columns_[it->second], column)) {
      throw SheetRenderError::duplicateHeader(column.header.str());
    }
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
    const auto it = variables_.find(name);
    return it == variables_.end() ? nullptr : it->second;
  }

  bool studyHasTimepoint(const Timepoint& tp) const {
    return std::find(study_.timepoints().begin(), study_.timepoints().end(), tp) != study_.timepoints().end();
  }

  std::vector<Column> take() { return std::move(columns_); }

 private:
  static bool sameSources(const Column& a, const Column& b) {
    return a.kind == b.kind && a.sources.size() == b.sources.size() &&
           std::equal(a.sources.begin(), a.sources.end(), b.sources.begin(), sameSource);
  }

  const Study& study_;
  std::unordered_map<Text, const VariableDef*> variables_;
  std::unordered_map<Text, std::size_t> byHeader_;
  std::vector<Column> columns_;
  std::size_t fixedCount_ = 0;
};

void collectExtraColumns(const Study& study, ColumnBuilder& builder) {
  using Column = SchemaSheetRenderer::PatientColumn;
  using Source = SchemaSheetRenderer::ValueSource;
  const WorkbookLayout::TimepointSuffixes suffixes(study.timepoints());

  for (const Subject& subject : study.subjects()) {
    for (const Text* keyPointer : sortedKeys(subject.basalObservations())) {
      const Text& key = *keyPointer;
      if (const VariableDef* v = builder.variable(key)) {
        // A longitudinal variable's columns read its visits, not its baseline value.
        if (v->isLongitudinal) {
          builder.addExtra(Column{key, Column::Kind::basal, key, std::nullopt, false,
                                  {Source{Source::Place::baseline, key, std::nullopt}}});
        }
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
      for (const Text* keyPointer : sortedKeys(visit.observations)) {
        const Text& key = *keyPointer;
        const Text header(key.str() + "_" + tp.id.str());
        if (const VariableDef* v = builder.variable(key)) {
          if (v->isLongitudinal && builder.studyHasTimepoint(tp)) continue;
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

// A subject's visits by the study's timepoint index, found once per subject.
class SubjectView {
 public:
  SubjectView(const Study& study, const Subject& subject) : subject_(subject) {
    const auto& tps = study.timepoints();
    byIndex_.assign(tps.size(), nullptr);
    for (const domain::Visit& v : subject.visits()) {
      for (std::size_t i = 0; i < tps.size(); ++i) {
        if (byIndex_[i] == nullptr && tps[i] == v.timepoint) byIndex_[i] = &v;
      }
    }
  }

  const ObservationValue* find(const SchemaSheetRenderer::ValueSource& source, std::size_t timepointIndex) const {
    using Place = SchemaSheetRenderer::ValueSource::Place;
    switch (source.place) {
      case Place::baseline: return lookup(subject_.basalObservations(), source.key);
      case Place::visit: {
        const domain::Visit* visit =
            timepointIndex < byIndex_.size() ? byIndex_[timepointIndex] : subject_.visit(*source.timepoint);
        return visit == nullptr ? nullptr : lookup(visit->observations, source.key);
      }
    }
    return nullptr;
  }

 private:
  static const ObservationValue* lookup(const ObservationMap& map, const Text& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }

  const Subject& subject_;
  std::vector<const domain::Visit*> byIndex_;
};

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
  for (std::size_t i = 0; i < WorkbookLayout::kDictionaryHeaders.size(); ++i) {
    OOXMLBuilder::appendTextCell(out, static_cast<int64_t>(i + 1), 1, WorkbookLayout::kDictionaryHeaders[i]);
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
  builder.addFixed(PatientColumn{Text(recordIdHeader), PatientColumn::Kind::recordId, {}, std::nullopt, false, {}});
  for (const VariableDef& v : study.dictionary()) {
    if (v.isLongitudinal) {
      for (const Timepoint& tp : study.timepoints()) {
        builder.addFixed(PatientColumn{Text(v.variableName.str() + "_" + tp.id.str()), PatientColumn::Kind::longitudinal, v.variableName,
                                       tp, false, {ValueSource{ValueSource::Place::visit, v.variableName, tp}}});
      }
    } else {
      builder.addFixed(PatientColumn{v.variableName, PatientColumn::Kind::basal, v.variableName, std::nullopt, false,
                                     {ValueSource{ValueSource::Place::baseline, v.variableName, std::nullopt}}});
    }
  }
  collectExtraColumns(study, builder);
  return builder.take();
}

std::string SchemaSheetRenderer::renderPatientsSheet(const Study& study, std::string_view recordIdHeader) {
  const std::vector<PatientColumn> cols = columns(study, recordIdHeader);
  const auto& tps = study.timepoints();
  // The study's timepoint index of every source, found once for the whole sheet.
  std::vector<std::vector<std::size_t>> sourceTimepoint(cols.size());
  for (std::size_t c = 0; c < cols.size(); ++c) {
    for (const ValueSource& s : cols[c].sources) {
      std::size_t index = tps.size();
      if (s.timepoint) index = static_cast<std::size_t>(std::find(tps.begin(), tps.end(), *s.timepoint) - tps.begin());
      sourceTimepoint[c].push_back(index == tps.size() ? SIZE_MAX : index);
    }
  }

  std::string out;
  out.reserve(1024 + cols.size() * 64 * (study.subjects().size() + 1));
  OOXMLBuilder::appendWorksheetStart(out);
  OOXMLBuilder::appendRowStart(out, 1);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    OOXMLBuilder::appendTextCell(out, static_cast<int64_t>(c + 1), 1, cols[c].header.str());
  }
  OOXMLBuilder::appendRowEnd(out);

  int64_t row = 2;
  for (const Subject& subject : study.subjects()) {
    const SubjectView view(study, subject);
    OOXMLBuilder::appendRowStart(out, row);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const auto column = static_cast<int64_t>(c + 1);
      if (cols[c].kind == PatientColumn::Kind::recordId) {
        OOXMLBuilder::appendTextCell(out, column, row, subject.id().rawValue.str());
        continue;
      }
      const ObservationValue* found = nullptr;
      for (std::size_t s = 0; s < cols[c].sources.size(); ++s) {
        const ObservationValue* value = view.find(cols[c].sources[s], sourceTimepoint[c][s]);
        if (value == nullptr) continue;
        if (found != nullptr) {
          throw SheetRenderError::conflictingValues(cols[c].header.str(), subject.id().rawValue.str());
        }
        found = value;
      }
      if (found != nullptr) OOXMLBuilder::appendValueCell(out, column, row, *found);
    }
    OOXMLBuilder::appendRowEnd(out);
    ++row;
  }
  OOXMLBuilder::appendWorksheetEnd(out);
  return out;
}

}  // namespace sarvel::storage
