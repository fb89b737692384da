/*
 * A Qt table model over a study: update stores the study, domain filter and search text, then
 * recompute asks SubjectRowIndex for the row positions and SubjectListRules for columns and
 * headers. Column 0 is the record id; any column c above 0 shows the dictionary variable at
 * columns_[c - 1]. A change in rows or columns resets the model; otherwise only change signals go
 * out, so views keep their current row and scroll position.
 */
#include "app/data_entry/subject_table_model.h"

#include "app/data_entry/subject_list_rules.h"
#include "app/platform/plain_text.h"
#include "app/platform/theme.h"

namespace sarvel::app {

SubjectTableModel::SubjectTableModel(const std::string& localeName, QObject* parent)
    : QAbstractTableModel(parent), index_(localeName) {}

void SubjectTableModel::update(const domain::Study& study, const std::optional<kernel::Text>& domainFilter,
                               const QString& searchText) {
  study_ = study;
  domainFilter_ = domainFilter;
  searchText_ = searchText;
  recompute();
}

void SubjectTableModel::setAscending(bool ascending) {
  // An unchanged direction skips the recompute and its change signals.
  if (ascending_ == ascending) return;
  ascending_ = ascending;
  recompute();
}

void SubjectTableModel::recompute() {
  // Before the first update there is no study, so the model stays empty.
  if (!study_) return;
  auto rows = index_.rows(study_->subjects(), searchText_, ascending_);
  auto columns = SubjectListRules::visibleColumns(*study_, domainFilter_);
  QStringList headers{SubjectListRules::recordIdHeader(*study_)};
  for (std::size_t c : columns) headers << SubjectListRules::columnHeader(study_->dictionary()[c]);

  // Vectors are compared element by element, so a new list with the same rows in the same order
  // counts as the same shape.
  if (rows == rows_ && columns == columns_) {
    // Same shape: only values may differ (an edit elsewhere).
    if (headers != headers_) {
      headers_ = headers;
      Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    // Every cell is reported as changed, since the edit may touch any shown value.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  rows_ = std::move(rows);
  columns_ = std::move(columns);
  headers_ = headers;
  endResetModel();
}

domain::RecordID SubjectTableModel::recordId(int row) const {
  // rows_.at throws std::out_of_range for a row outside the shown rows; open checks the range
  // before it calls this.
  return study_->subjects()[rows_.at(static_cast<std::size_t>(row))].id();
}

std::size_t SubjectTableModel::subjectCount() const { return study_ ? study_->subjects().size() : 0; }

int SubjectTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SubjectTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + 1;
}

QVariant SubjectTableModel::data(const QModelIndex& index, int role) const {
  // A row beyond rows_ gives an empty value instead of reading out of range.
  if (!study_ || !index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const domain::Subject& subject = study_->subjects()[rows_[static_cast<std::size_t>(index.row())]];
  if (index.column() == 0) {
    switch (role) {
      case Qt::DisplayRole: return shownText(subject.id().rawValue);
      case Qt::FontRole: return Theme::monospacedFont(13);
      case Qt::ForegroundRole: return Theme::color(ThemeColor::ink0);
      default: return {};
    }
  }
  const auto& variable = study_->dictionary()[columns_[static_cast<std::size_t>(index.column() - 1)]];
  switch (role) {
    case Qt::DisplayRole: return shownText(SubjectListRules::cellValue(variable, subject).displayString());
    // True only when the cell's value is a missing value; cellValue is looked up again for each
    // role.
    case kMissingRole: return SubjectListRules::cellValue(variable, subject).asMissing() != nullptr;
    case Qt::FontRole: return Theme::uiFont(13);
    case Qt::ForegroundRole: return Theme::color(ThemeColor::ink1);
    default: return {};
  }
}

QVariant SubjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and sections beyond the stored titles give nothing.
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
  switch (role) {
    case Qt::DisplayRole: return headers_[section];
    // The whole title on hover: a narrow column cuts it.
    case Qt::ToolTipRole: return plainToolTip(headers_[section]);
    case Qt::FontRole: {
      QFont font = section == 0 ? Theme::monospacedFont(11, QFont::DemiBold) : Theme::uiFont(11, QFont::DemiBold);
      // An absolute letter spacing of 0.4 points is added to both header fonts.
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
      return font;
    }
    case Qt::ForegroundRole: return Theme::color(ThemeColor::ink2);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}

}  // namespace sarvel::app
