#pragma once
// The one place where SpreadsheetML text is produced: XML escaping, column letters and cell
// references, number text, the cell form of each kind of value, rows, worksheets and the fixed
// package parts of a new workbook. Every part is UTF-8 on one line, without whitespace between
// tags, and starts with the same XML declaration.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/observation_value.h"

namespace sarvel::storage {

class OOXMLBuilder {
 public:
  OOXMLBuilder() = delete;

  static constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  static constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  static constexpr std::string_view kRelationshipsNamespace =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

  // One row of a worksheet: its 1-based number and its already rendered cells.
  struct Row {
    int64_t number = 0;
    std::vector<std::string> cells;
    std::string render() const;
  };

  // Escapes code point by code point: the five markup characters become entities, a carriage
  // return becomes "&#13;" (so that CR and CR LF read back unchanged), and what XML cannot
  // hold (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired
  // surrogates and ill-formed UTF-8) is dropped. Everything else passes as UTF-8.
  static std::string escapeXML(std::string_view text);
  static void appendEscapedXML(std::string& out, std::string_view text);

  // Bijective base 26: 1 is A, 26 Z, 27 AA, 16384 XFD. Precondition: index >= 1.
  static std::string columnLetter(int64_t index);
  static std::string cellReference(int64_t column, int64_t row);
  static std::string formatNumber(double value);

  // The cell of a value, or nothing for an empty value (the caller then adds no cell).
  static std::optional<std::string> renderCell(std::string_view reference, const domain::ObservationValue& value);
  // An inline-string cell, also for the empty text. Every text cell keeps every character:
  // what XML cannot hold is written as the format's own escape (OOXMLTextEscape), which the
  // reader takes back.
  static std::string renderHeaderCell(std::string_view reference, std::string_view text);

  static std::string renderWorksheet(const std::vector<Row>& rows);
  static std::string renderWorkbook(const std::vector<std::string>& sheets);
  // Precondition: sheetCount >= 1.
  static std::string renderWorkbookRels(int64_t sheetCount);
  static std::string renderContentTypes(int64_t sheetCount);
  static std::string renderRootRels();
  static std::string renderStyles();

  // Appending forms, for writers that build a whole worksheet in one buffer.
  static void appendWorksheetStart(std::string& out);  // declaration, worksheet and sheetData start tags
  static void appendWorksheetEnd(std::string& out);
  static void appendRowStart(std::string& out, int64_t number);
  static void appendRowEnd(std::string& out) { out += "</row>"; }
  static void appendCellReference(std::string& out, int64_t column, int64_t row);
  // Appends the text cell at (column, row).
  static void appendTextCell(std::string& out, int64_t column, int64_t row, std::string_view text);
  // Appends the value's cell at (column, row); an empty value appends nothing.
  static void appendValueCell(std::string& out, int64_t column, int64_t row, const domain::ObservationValue& value);
};

}  // namespace sarvel::storage
