#pragma once
// Streaming a worksheet's rows and cells. The worksheet part is never held in memory: expat
// reads it chunk by chunk and every cell is handed to a sink as soon as it ends, with its
// text in a buffer that is reused for the next cell.
#include <cstdint>
#include <string_view>

namespace sarvel::storage {

class CellDateStyles;
class NumberFormatShape;
class SharedStringTable;
class ZipArchive;
struct ZipEntry;

// How a cell was stored, which decides how a value without a declared type is decoded.
enum class CellKind { boolean, number, other };

struct SheetCell {
  // 1-based column index from the cell reference's letters (A is 1, XFD 16,384 the last); a
  // cell without a reference takes the column after the previous cell of its row.
  int64_t column = 0;
  // The cell's text: a shared string's text, else the inline string's text (both with their
  // "_xHHHH_" escapes read), else the stored value, else empty. Valid only during the call.
  std::string_view text;
  CellKind kind = CellKind::other;
  // A number cell's number format, when its style shows some numbers as a date, a time or a
  // duration (CellDateStyles::numberFormat); null otherwise. Valid while the styles live.
  const NumberFormatShape* numberFormat = nullptr;
  // A formula whose value was never computed (no value, or an empty one where the formula's
  // result is no text, as writers that do not calculate leave it): what the cell shows is
  // known only to a spreadsheet program, so its text is empty and no reader can carry it.
  bool formulaWithoutValue = false;
};

class WorksheetSink {
 public:
  virtual ~WorksheetSink() = default;
  // `rowNumber` is the row's `r` attribute, or the previous row's number plus one; each row's
  // number is above the previous one's and at most 1,048,576.
  virtual void beginRow(int64_t rowNumber) = 0;
  virtual void cell(const SheetCell& cell) = 0;
  virtual void endRow() = 0;
};

// Column index of a reference's letters ("AB12" gives 28), or 0 when it starts with none or
// has more letters than any spreadsheet uses.
int64_t columnIndexOfReference(std::string_view reference);

class WorksheetStream {
 public:
  // Streams the worksheet entry into `sink`. `sharedStrings` may be null (the workbook has no
  // table that was read). A shared-string cell whose index lies outside the table has no text.
  // Without `dateStyles` no cell has a number format. A cell whose text (its own or the shared
  // string it names) goes beyond ReadLimits::stringBytes() throws XlsxLimitError naming the cell
  // and the part, before more of it is held; so do the parser's own bounds (XmlStreamParser).
  //
  // A sheet that spreadsheet programs would show otherwise than this reading throws
  // XlsxAmbiguityError naming `sheetName` (the part's path when empty): a row numbered twice or
  // out of order, past row 1,048,576, or numbered with no row number (plain digits); a cell
  // whose reference names another row than its row, lies past column XFD (also one without a
  // reference that follows XFD), names no cell, or is not written as the format writes it
  // (upper-case letters, a row without a leading zero); a cell holding both a value and an
  // inline string, an inline string although its type is another, or a value although it is an
  // inline-string cell; a cell type other than b, d, e, inlineStr, n, s and str; a style index
  // (where dates are read) or a shared-string index that is not plain digits; a boolean value
  // other than 0 and 1; a shared-string cell with a value when `sharedStrings` is null; and
  // alternatives (mc:AlternateContent) around the elements read (XmlStreamParser).
  static void read(const ZipArchive& archive, const ZipEntry& entry, const SharedStringTable* sharedStrings,
                   WorksheetSink& sink, const CellDateStyles* dateStyles = nullptr, std::string_view sheetName = {});
  // The same over a worksheet document held in memory; `partName` also names the sheet.
  static void parse(std::string_view document, const SharedStringTable* sharedStrings, WorksheetSink& sink,
                    std::string_view partName = "worksheet.xml", const CellDateStyles* dateStyles = nullptr);
};

}  // namespace sarvel::storage
