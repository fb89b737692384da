#pragma once
// The subject table's rows and columns over the study the document holds: it keeps the study
// value (shared, not a copy of its rows) and the positions of the rows shown, and reads every
// cell from the study when the view asks for it.
#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "app/data_entry/subject_row_index.h"
#include "core/domain/study.h"

namespace sarvel::app {

class SubjectTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // True for a cell that holds a missing-value code (drawn as a chip).
  static constexpr int kMissingRole = Qt::UserRole + 1;

  explicit SubjectTableModel(const std::string& localeName, QObject* parent = nullptr);

  // Takes the study, the sidebar's domain filter and the search text; recomputes rows,
  // columns and headers.
  void update(const domain::Study& study, const std::optional<kernel::Text>& domainFilter, const QString& searchText);
  void setAscending(bool ascending);
  bool ascending() const { return ascending_; }

  // The record id of a row.
  domain::RecordID recordId(int row) const;
  std::size_t subjectCount() const;
  std::size_t shownCount() const { return rows_.size(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void recompute();

  SubjectRowIndex index_;
  std::optional<domain::Study> study_;
  std::optional<kernel::Text> domainFilter_;
  QString searchText_;
  bool ascending_ = true;
  std::vector<std::uint32_t> rows_;
  std::vector<std::size_t> columns_;
  QStringList headers_;
};

}  // namespace sarvel::app
