#pragma once
// The variable picker of the counts and distribution tabs: the offered variable names as
// plain items, no "none" item, showing no choice while the selection is empty or names a
// variable it does not list. At most 320 points wide.
#include <QComboBox>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/kernel/text.h"

namespace sarvel::app {

class VariablePicker : public QComboBox {
  Q_OBJECT
 public:
  explicit VariablePicker(QWidget* parent = nullptr);
  // Lists `names` (only rebuilt when they differ from what is listed) and shows `selected`.
  void setChoices(const std::vector<kernel::Text>& names, const std::optional<kernel::Text>& selected);

 Q_SIGNALS:
  // The user chose the variable of this name.
  void picked(const kernel::Text& name);

 private:
  std::vector<kernel::Text> names_;
  bool filling_ = false;
};

}  // namespace sarvel::app
