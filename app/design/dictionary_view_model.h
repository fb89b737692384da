#pragma once
// What the data dictionary screen decides, without a window: which rows the table shows for
// the search and the sort order, what each cell says, which actions are enabled, and what the
// add, edit and deprecate actions do to the study document. Alerts are driven by the optional
// fields below: the screen shows an alert exactly while its field is set and empties the field
// when the alert is dismissed.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/design/variable_editor_state.h"
#include "core/application/study_document.h"
#include "core/kernel/clock.h"
#include "core/kernel/unicode.h"

namespace sarvel::app {

class DictionaryViewModel {
 public:
  enum class SortKey { variableName, fieldLabel, domain };
  struct SortDescriptor {
    SortKey key = SortKey::variableName;
    bool ascending = true;
    friend bool operator==(const SortDescriptor&, const SortDescriptor&) = default;
  };
  // What the "Frecuencia" cell shows.
  enum class FrequencyCell { longitudinal, basal, none };

  explicit DictionaryViewModel(application::StudyDocument& document,
                               const kernel::Clock& clock = kernel::SystemClock::shared());

  const domain::Study& study() const { return document_.study(); }

  // The current study's variables that the search keeps, in the sort order (ties keep their
  // dictionary order).
  std::vector<domain::VariableDef> rows() const;

  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text) { searchText_ = text; }

  const std::vector<SortDescriptor>& sortOrder() const { return sortOrder_; }
  // Choosing a column: the first key already → its direction flips; otherwise it becomes the
  // first key, ascending, and the earlier keys stay behind it as tie-breakers.
  void sortBy(SortKey key);

  const std::optional<kernel::Text>& selectedVariable() const { return selectedVariable_; }
  void select(const kernel::Text& name) { selectedVariable_ = name; }
  // The first entry of that name in the current study; none when it no longer exists.
  const domain::VariableDef* resolvedSelection() const;
  bool canEditSelection() const { return resolvedSelection() != nullptr; }

  // "N variables" and "R de N variables".
  std::string countText() const;
  std::string subtitle() const;

  // Variable names the dictionary holds more than once, in order of first appearance. A study
  // in this state cannot be saved, so the screen marks those rows.
  std::vector<kernel::Text> duplicateNames() const;
  // The warning shown above the table while duplicateNames() is not empty; empty otherwise.
  std::string duplicatesWarning() const;

  static std::string catalogOrRange(const domain::VariableDef& variable);
  static FrequencyCell frequencyCell(const domain::VariableDef& variable);

  // The editor: shown exactly while set.
  const std::optional<VariableEditorState>& editor() const { return editor_; }
  // The domain proposed for a new variable: the selected variable's (even when empty), else the
  // dictionary's first non-empty domain, else none.
  std::string defaultDomainForAdd() const;
  void openAdd();
  void openEdit();  // only while the selection resolves
  void closeEditor() { editor_.reset(); }
  // Builds the variable and applies it; on success selects it and closes the editor, on failure
  // sets errorMessage and leaves the editor open. Returns whether it succeeded. A name that the
  // workbook would not read back as itself (its column of the patients sheet read as another
  // variable's, as a variable beside v005 named v005_6M would be) is refused.
  bool saveVariable(const VariableEditorState& state, const VariableDraft& draft);

  const std::optional<domain::VariableDef>& variablePendingDeprecation() const { return pendingDeprecation_; }
  void requestDeprecation();  // only while the selection resolves
  void cancelDeprecation() { pendingDeprecation_.reset(); }
  void deprecatePendingVariable();

  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  void dismissError() { errorMessage_.reset(); }
  const std::optional<std::string>& deprecationMessage() const { return deprecationMessage_; }
  void dismissDeprecationMessage() { deprecationMessage_.reset(); }

 private:
  int compareTexts(const std::string& a, const std::string& b) const;
  // Throws, naming it, when the study with `variable` saved would hold a name that does not
  // read back as itself and the current study does not.
  void refuseUnreadableName(const VariableEditorState& state, const domain::VariableDef& variable) const;

  application::StudyDocument& document_;
  const kernel::Clock& clock_;
  // The order of a file browser in the user's locale, digits by value in every locale (the C
  // locale included).
  kernel::LocalizedCollator collator_;
  QString searchText_;
  std::optional<kernel::Text> selectedVariable_;
  std::vector<SortDescriptor> sortOrder_{{SortKey::variableName, true}};
  std::optional<VariableEditorState> editor_;
  std::optional<domain::VariableDef> pendingDeprecation_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> deprecationMessage_;
};

}  // namespace sarvel::app
