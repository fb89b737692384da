#pragma once
// The rows of the dictionary table as a Qt model: one row per variable the screen's view model
// lists, seven columns ("Variable" … "Identifier"). The row's variable name is its identity
// (Qt::UserRole on every cell).
#include <QAbstractTableModel>
#include <vector>

#include "core/domain/variable_def.h"

namespace sarvel::app {

class DictionaryTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { variable, label, domain, type, frequency, catalogOrRange, identifier };
  static constexpr int kColumnCount = 7;

  using QAbstractTableModel::QAbstractTableModel;

  // `duplicateNames`: names the dictionary holds more than once; their rows carry a warning.
  void setRows(std::vector<domain::VariableDef> rows, std::vector<kernel::Text> duplicateNames = {});
  bool isDuplicate(const kernel::Text& name) const;
  const std::vector<domain::VariableDef>& rows() const { return rows_; }
  // The row showing that variable, or -1.
  int rowOf(const kernel::Text& name) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<domain::VariableDef> rows_;
  std::vector<kernel::Text> duplicates_;
};

}  // namespace sarvel::app
