#include "app/stats/variable_picker.h"

#include <algorithm>

#include "app/platform/plain_text.h"

namespace sarvel::app {

VariablePicker::VariablePicker(QWidget* parent) : QComboBox(parent) {
  setAccessibleName(QStringLiteral("Variable"));
  setMaximumWidth(320);
  // A fixed width for about 28 characters: measuring every item (hundreds of variables) on
  // first show would cost the tab switch a frame. Longer names are elided in the box and
  // shown whole in the list.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(28);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_ || index < 0 || static_cast<std::size_t>(index) >= names_.size()) return;
    Q_EMIT picked(names_[static_cast<std::size_t>(index)]);
  });
}

void VariablePicker::setChoices(const std::vector<kernel::Text>& names, const std::optional<kernel::Text>& selected) {
  filling_ = true;
  const bool sameNames = names.size() == names_.size() &&
                         std::equal(names.begin(), names.end(), names_.begin(),
                                    [](const kernel::Text& a, const kernel::Text& b) { return a.str() == b.str(); });
  if (!sameNames) {
    names_ = names;
    QStringList items;
    items.reserve(static_cast<qsizetype>(names.size()));
    for (const kernel::Text& name : names) items << shownText(name);
    clear();
    addItems(items);
  }
  int index = -1;
  if (selected) {
    const auto it = std::find(names_.begin(), names_.end(), *selected);
    if (it != names_.end()) index = static_cast<int>(it - names_.begin());
  }
  setCurrentIndex(index);
  filling_ = false;
}

}  // namespace sarvel::app
