#pragma once
// A failure of the XLSX reading layer itself: a part that is missing or is not well-formed
// XML, or XML that declares a document type (refused, so no entity is ever expanded).
#include <stdexcept>
#include <string>

namespace sarvel::storage {

class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A package that other programs would read another way than Sarvel: a relationship id, a sheet
// name or a table of one kind that the package gives twice, where spreadsheet programs take
// one and Sarvel might take the other. Such a workbook is refused, never read (nor saved)
// Sarvel's own way; the message names what is given twice.
class XlsxAmbiguityError : public XlsxError {
 public:
  enum class Kind {
    relationshipId,    // one relationship id given to two relationships
    sheetName,         // two sheets whose names spreadsheet programs take for one
    relationshipType,  // two relationships to a part of which there is only one
  };

  // `part` is the relationships part, `id` the id it repeats.
  static XlsxAmbiguityError relationshipId(const std::string& part, const std::string& id);
  // The two names as written, in workbook order.
  static XlsxAmbiguityError sheetName(const std::string& first, const std::string& second);
  // `part` is the relationships part; `what` names the part it points to twice, with its
  // article ("una tabla de textos compartidos").
  static XlsxAmbiguityError relationshipType(const std::string& part, const std::string& what);

  Kind kind() const { return kind_; }

 private:
  XlsxAmbiguityError(Kind kind, const std::string& message) : XlsxError(message), kind_(kind) {}
  Kind kind_;
};

}  // namespace sarvel::storage
