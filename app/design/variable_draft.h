#pragma once
// The variable editor's inputs exactly as the form shows them (free text for names, numbers
// and expressions), and how they become a dictionary entry. The validation is small on
// purpose: a name and a label are required and the two bounds must read as numbers; anything
// else is taken as typed, expressions that do not parse included (they keep their parse
// error).
#include <optional>
#include <stdexcept>
#include <string>

#include "core/domain/field_type.h"
#include "core/domain/variable_def.h"

namespace sarvel::app {

// Why a draft cannot become a variable; what() is the message the dictionary screen shows.
class VariableDraftError : public std::runtime_error {
 public:
  enum class Kind { invalidNumber, emptyVariableName, emptyFieldLabel };

  // `fieldLabel` is the form label of the bound: "Mínimo" or "Máximo".
  static VariableDraftError invalidNumber(const std::string& fieldLabel);
  static VariableDraftError emptyVariableName();
  static VariableDraftError emptyFieldLabel();

  Kind kind() const { return kind_; }

 private:
  VariableDraftError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

struct VariableDraft {
  // The draft can say only one of the two: a variable with neither flag or with both comes
  // back with exactly one after a round trip through the editor.
  enum class Frequency { basal, longitudinal };

  std::string variableName;
  std::string domain;
  std::string formRedcap;
  std::string eventRedcap;
  std::string fieldLabel;
  domain::FieldType fieldType = domain::FieldType::text;
  std::string choicesCatalog;
  std::string textMin;
  std::string textMax;
  std::string unit;
  std::string branchingLogic;
  std::string calcFormula;
  Frequency frequency = Frequency::basal;
  std::string fieldNote;
  std::string source;
  std::string addedInVersion;
  std::string spssLabel;
  bool isIdentifier = false;

  // A new variable: every text empty but the domain; a basal text variable, not an identifier.
  static VariableDraft forNewVariable(const std::string& defaultDomain);
  // The form's starting point for editing `variable`: bounds written by the bound display
  // rule, absent texts as empty ones, longitudinal exactly when the variable is.
  static VariableDraft from(const domain::VariableDef& variable);

  // The entry the draft describes, or the first failure in the order name, label, minimum,
  // maximum (VariableDraftError).
  domain::VariableDef makeVariable() const;

  // Optional text: trimmed of white space and line breaks at both ends; empty means none.
  static std::optional<kernel::Text> optional(const std::string& text);

  friend bool operator==(const VariableDraft&, const VariableDraft&) = default;
};

}  // namespace sarvel::app
