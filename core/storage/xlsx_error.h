#pragma once
// A failure of the XLSX reading layer itself: a part that is missing or is not well-formed
// XML, or XML that declares a document type (refused, so no entity is ever expanded).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sarvel::storage {

class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A package written in Strict Office Open XML, the variant of the format with namespaces of its
// own: Sarvel reads and writes the usual (transitional) one, and a save would mix the two, so
// such a package is refused whole, never half read.
class StrictPackageError : public XlsxError {
 public:
  StrictPackageError();
};

// A package that other programs would read another way than Sarvel: a relationship id, a sheet
// name or a table of one kind that the package gives twice, where spreadsheet programs take
// one and Sarvel might take the other; alternatives (markup compatibility) around what Sarvel
// reads, where each program takes its own branch; a value Sarvel reads that is not written in
// its exact form, which each program makes its own sense of. Such a workbook is refused, never
// read (nor saved) Sarvel's own way; the message names what is at fault and ends saying so.
class XlsxAmbiguityError : public XlsxError {
 public:
  enum class Kind {
    relationshipId,    // one relationship id given to two relationships
    sheetName,         // two sheets whose names spreadsheet programs take for one
    relationshipType,  // two relationships to a part of which there is only one
    sheetPart,         // a managed sheet's part that another sheet or relationship names too
    rowNumber,         // a row numbered twice, out of order, past the last row, or not a row number
    cellReference,     // a cell named in another row, past the last column, or not named as a cell
    cellValue,         // a cell holding a value its type does not hold
    alternateContent,  // markup-compatibility alternatives around what Sarvel reads
    lexicalForm,       // a value Sarvel reads written otherwise than in its schema's exact form
  };

  // `part` is the relationships part, `id` the id it repeats.
  static XlsxAmbiguityError relationshipId(const std::string& part, const std::string& id);
  // The two names as written, in workbook order.
  static XlsxAmbiguityError sheetName(const std::string& first, const std::string& second);
  // `part` is the relationships part; `what` names the part it points to twice, with its
  // article ("una tabla de textos compartidos").
  static XlsxAmbiguityError relationshipType(const std::string& part, const std::string& what);
  // The only sheet that spreadsheet programs take for the managed sheet `managed`, named
  // otherwise (`name` as written).
  static XlsxAmbiguityError managedSheetName(const std::string& name, std::string_view managed);
  // Two sheets, in workbook order, that show one part, a managed sheet's.
  static XlsxAmbiguityError sheetsShareAPart(const std::string& first, const std::string& second,
                                             const std::string& part);
  // `rels` gives `part`, the part of the managed sheet `sheet`, to the relationship `id` too.
  static XlsxAmbiguityError partNamedTwice(const std::string& rels, const std::string& part, std::string_view sheet,
                                           const std::string& id);

  // In the sheet named `sheet`: the row `row` met again after `previous` (equal or higher).
  static XlsxAmbiguityError rowOutOfOrder(const std::string& sheet, int64_t row, int64_t previous);
  // A row numbered `number` (its digits) beyond the last row a sheet has (kLastRow).
  static XlsxAmbiguityError rowPastTheLast(const std::string& sheet, const std::string& number);
  // A row whose `r` attribute is no row number.
  static XlsxAmbiguityError notARowNumber(const std::string& sheet, const std::string& text);
  // The cell `reference` inside row `row`.
  static XlsxAmbiguityError cellInAnotherRow(const std::string& sheet, const std::string& reference, int64_t row);
  // A cell of row `row` beyond the last column a sheet has (XFD); `reference` as written, or
  // empty for a cell without one.
  static XlsxAmbiguityError cellPastTheLastColumn(const std::string& sheet, int64_t row, const std::string& reference);
  // A cell of row `row` whose `r` attribute names no cell.
  static XlsxAmbiguityError notACellReference(const std::string& sheet, int64_t row, const std::string& text);
  // The cell `reference` holds both a value and an inline string.
  static XlsxAmbiguityError cellWithTwoValues(const std::string& sheet, const std::string& reference);
  // The cell `reference` holds an inline string although its type is another, or a value
  // although its type is the inline string (`inlineType`).
  static XlsxAmbiguityError cellValueOfAnotherType(const std::string& sheet, const std::string& reference,
                                                   bool inlineType);

  // The cell `reference` is a shared-string cell, and the workbook has no shared-string table
  // that Sarvel read (none declared, or the declared part missing).
  static XlsxAmbiguityError sharedStringWithoutTable(const std::string& sheet, const std::string& reference);

  // An mc:AlternateContent of `part` whose alternatives, taken or not, hold `element` (its name
  // as written), an element the part's reader reads: other programs may take another
  // alternative than Sarvel, and a save would write Sarvel's.
  static XlsxAmbiguityError alternateContent(const std::string& part, const std::string& element);

  // A value Sarvel reads, written otherwise than in its schema's exact form (a boolean other
  // than "true", "false", "1" or "0"; a number with blanks or a sign; a cell reference in lower
  // case): `what` says which value, with its article ("el sistema de fechas (date1904)"),
  // `value` is as written (shortened when long). The first names it in a part, the second in
  // a sheet.
  static XlsxAmbiguityError lexicalFormInPart(const std::string& part, const std::string& what,
                                              std::string_view value);
  static XlsxAmbiguityError lexicalFormInSheet(const std::string& sheet, const std::string& what,
                                               std::string_view value);

  // The last row and column a sheet has (1,048,576 and XFD).
  static constexpr int64_t kLastRow = 1'048'576;
  static constexpr int64_t kLastColumn = 16'384;

  Kind kind() const { return kind_; }

 private:
  XlsxAmbiguityError(Kind kind, const std::string& message) : XlsxError(message), kind_(kind) {}
  Kind kind_;
};

}  // namespace sarvel::storage
