#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "core/domain/field_type.h"
#include "core/domain/missing_code.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// A refused change to a study's dictionary or catalogs; what() is the Spanish message shown
// to the user.
class MutationError : public std::runtime_error {
 public:
  enum class Kind {
    duplicateVariable,
    unknownVariable,
    duplicateCatalog,
    unknownCatalog,
    catalogStillReferenced,
    deprecatedKeyInUse,
    missingCodeNotKept,
  };

  static MutationError duplicateVariable(const Text& name);
  static MutationError unknownVariable(const Text& name);
  static MutationError duplicateCatalog(const Text& name);
  static MutationError unknownCatalog(const Text& name);
  static MutationError catalogStillReferenced(const Text& catalog, std::vector<Text> variables);
  // A deprecation whose key already holds values kept by an earlier deprecation.
  static MutationError deprecatedKeyInUse(const Text& key);
  // A variable given a type that keeps no missing code over values that hold one; `where`
  // names the first of them as missingCodeNotKeptMessage does.
  static MutationError missingCodeNotKept(const Text& variable, FieldType type, MissingCode code,
                                          const std::string& where);

  Kind kind() const { return kind_; }
  // The name, catalog or key the error is about.
  const Text& name() const { return name_; }
  const std::vector<Text>& variables() const { return variables_; }
  std::string description() const { return what(); }

  friend bool operator==(const MutationError& a, const MutationError& b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_ && a.variables_ == b.variables_;
  }

 private:
  MutationError(Kind kind, Text name, std::vector<Text> variables, const std::string& message)
      : std::runtime_error(message), kind_(kind), name_(std::move(name)), variables_(std::move(variables)) {}

  Kind kind_;
  Text name_;
  std::vector<Text> variables_;
};

// The words for a missing code held under a variable whose type keeps none
// (keepsMissingCodes): a workbook would read it back as the text of its number. `where` names
// the value's place and subject (" de 'peso' en 6M del paciente 'P1'").
std::string missingCodeNotKeptMessage(MissingCode code, const std::string& where, const Text& variable,
                                      FieldType type);

}  // namespace sarvel::domain
