#pragma once
// The semantic patch document: changes to a study workbook written as domain operations (add,
// change or deprecate a variable, add, replace or remove a catalog, set one value). These
// values are only ever built by reading JSON; interpreting them is the patch service's work.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/kernel/clock.h"
#include "core/kernel/text.h"

namespace sarvel::workspace {

using kernel::Text;

// Why a patch document could not be read; what() names the place in the document.
class PatchDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A three-state field of a change set, read only when its key is present: JSON null clears
// the field (no value), anything else sets it.
struct NullableString {
  std::optional<Text> value;
  bool isNull() const { return !value.has_value(); }
};
struct NullableDouble {
  std::optional<double> value;
  bool isNull() const { return !value.has_value(); }
};

// A complete dictionary row; the type and the expressions travel as text.
struct PatchVariable {
  Text variableName;
  Text domain;
  std::optional<Text> formRedcap;
  std::optional<Text> eventRedcap;
  Text fieldLabel;
  Text fieldType;
  std::optional<Text> choicesCatalog;
  std::optional<double> textMin;
  std::optional<double> textMax;
  std::optional<Text> unit;
  std::optional<Text> branchingLogic;
  std::optional<Text> calcFormula;
  bool isLongitudinal = false;
  bool isBasalOnly = false;
  std::optional<Text> fieldNote;
  std::optional<Text> source;
  std::optional<Text> addedInVersion;
  std::optional<Text> spssLabel;
  std::optional<bool> isIdentifier;
};

// A partial change: a plain optional field left out (or null) keeps the value; a three-state
// field left out keeps it, present as null clears it, present with a value sets it.
struct PatchVariableChanges {
  std::optional<Text> variableName;
  std::optional<Text> domain;
  std::optional<NullableString> formRedcap;
  std::optional<NullableString> eventRedcap;
  std::optional<Text> fieldLabel;
  std::optional<Text> fieldType;
  std::optional<NullableString> choicesCatalog;
  std::optional<NullableDouble> textMin;
  std::optional<NullableDouble> textMax;
  std::optional<NullableString> unit;
  std::optional<NullableString> branchingLogic;
  std::optional<NullableString> calcFormula;
  std::optional<bool> isLongitudinal;
  std::optional<bool> isBasalOnly;
  std::optional<NullableString> fieldNote;
  std::optional<NullableString> source;
  std::optional<NullableString> addedInVersion;
  std::optional<NullableString> spssLabel;
  std::optional<bool> isIdentifier;
};

struct PatchCatalog {
  Text name;
  std::vector<Text> values;
};

struct PatchObservationValue {
  Text kind;
  std::optional<Text> value;
  std::optional<double> number;
  std::optional<bool> boolValue;  // key "bool"
  std::optional<int64_t> code;
};

struct SarvelWorkbookPatchOperation {
  struct AddVariable {
    PatchVariable variable;
  };
  struct UpdateVariable {
    Text name;
    std::optional<PatchVariable> variable;
    std::optional<PatchVariableChanges> changes;
  };
  struct DeprecateVariable {
    Text name;
    std::optional<kernel::Clock::WallTime> timestamp;
  };
  struct UpsertCatalog {
    PatchCatalog catalog;
  };
  struct RemoveCatalog {
    Text name;
    bool force = false;
  };
  struct SetObservation {
    Text recordID;
    Text variable;
    std::optional<Text> timepoint;
    PatchObservationValue value;
  };
  using Case = std::variant<AddVariable, UpdateVariable, DeprecateVariable, UpsertCatalog, RemoveCatalog, SetObservation>;

  Case operation;
};

struct SarvelWorkbookPatch {
  std::vector<SarvelWorkbookPatchOperation> operations;

  // Reading the whole document; any failure rejects all of it (PatchDecodingError).
  static SarvelWorkbookPatch fromJSON(const nlohmann::json& json);
  // Bounded parsing (see BoundedJSONReader) followed by fromJSON; throws JSONInputError or
  // PatchDecodingError.
  static SarvelWorkbookPatch decode(std::string_view bytes);
  // As decode, from a file; a read failure throws kernel::FileError.
  static SarvelWorkbookPatch load(const std::filesystem::path& file);
};

// An internet date-and-time (RFC 3339): "2026-01-31T10:20:30Z", optionally with fractional
// seconds, or with a "+hh:mm" / "-hh:mm" offset instead of Z. None for anything else.
std::optional<kernel::Clock::WallTime> parseInternetDateTime(std::string_view text);

}  // namespace sarvel::workspace
