/*
 * An exception for patch failures that carries a kind, its detail strings and an English message;
 * each kind has a static factory, and the constructor is private, so the factories are the only
 * way to build one.
 */
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace sarvel::workspace {

// A patch that cannot be carried out; what() is the English message reported for it.
class PatchError : public std::runtime_error {
 public:
  enum class Kind { missingPayload, invalidFieldType, invalidOperation, unknownSubject, unknownTimepoint, validationFailed };

  // missingPayload and invalidOperation report their text as it stands; the other factories wrap
  // theirs in a sentence.
  static PatchError missingPayload(const std::string& text) { return {Kind::missingPayload, {text}, text}; }
  static PatchError invalidFieldType(const std::string& text) {
    return {Kind::invalidFieldType, {text}, "Unknown field type '" + text + "'."};
  }
  static PatchError invalidOperation(const std::string& text) { return {Kind::invalidOperation, {text}, text}; }
  static PatchError unknownSubject(const std::string& recordID) {
    return {Kind::unknownSubject, {recordID}, "No subject found with record_id '" + recordID + "'."};
  }
  static PatchError unknownTimepoint(const std::string& id) {
    return {Kind::unknownTimepoint, {id}, "No timepoint found with id '" + id + "'."};
  }
  static PatchError validationFailed(const std::vector<std::string>& errors) {
    std::string joined;
    // Joins with "; " between entries: {"a", "b"} gives "a; b", while no errors leave both the
    // join and the details empty.
    for (std::size_t i = 0; i < errors.size(); ++i) joined += (i ? "; " : "") + errors[i];
    return {Kind::validationFailed, errors, "Patched workbook is invalid: " + joined};
  }

  Kind kind() const { return kind_; }
  // The text, or the validation errors, the error carries.
  const std::vector<std::string>& details() const { return details_; }

  // Compares kind and details but not what(), which the factories derive from them.
  friend bool operator==(const PatchError& a, const PatchError& b) {
    return a.kind_ == b.kind_ && a.details_ == b.details_;
  }

 private:
  PatchError(Kind kind, std::vector<std::string> details, const std::string& message)
      : std::runtime_error(message), kind_(kind), details_(std::move(details)) {}
  Kind kind_;
  std::vector<std::string> details_;
};

}  // namespace sarvel::workspace
