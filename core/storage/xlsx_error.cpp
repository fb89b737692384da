/*
 * Builds the Spanish messages for the workbook reader's errors. Each XlsxAmbiguityError factory
 * pairs a Kind with a message naming the part, sheet, row or cell involved, and ends it with
 * kOtherReading. StrictPackageError uses a message of its own without that sentence. Values in
 * lexical-form messages pass through shown(), which bounds their length. The two lexical-form
 * factories share one sentence shape through the local lexicalForm helper and differ only in the
 * place they name.
 */
#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

// Appended to every XlsxAmbiguityError message here, so each one ends by saying the workbook is
// not opened and the file is left unchanged.
constexpr const char* kOtherReading =
    " Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel no abre el workbook; el archivo "
    "queda como estaba.";

// A value as written, for a message: at most this many bytes of it, cut where a character
// begins, so that a value made to be huge makes no huge message.
constexpr std::size_t kValueShown = 64;

// Values of at most 64 bytes are returned unchanged. A longer one is cut at byte 64, stepping back
// while the byte there is a UTF-8 continuation byte (10xxxxxx), so no character is split. For
// example, if a two-byte character starts at byte 63, the cut moves to 63 and 63 bytes are kept
// before the ellipsis. value[end] is in range because the size exceeds 64 here.
std::string shown(std::string_view value) {
  if (value.size() <= kValueShown) return std::string(value);
  std::size_t end = kValueShown;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return std::string(value.substr(0, end)) + "…";
}

// place is a capitalised subject such as "La hoja X", so the sentence reads "<place> escribe
// <what> como '<value>'…"; what carries its own article.
std::string lexicalForm(const std::string& place, const std::string& what, std::string_view value) {
  return place + " escribe " + what + " como '" + shown(value) + "', fuera de la forma exacta que fija el formato." +
         kOtherReading;
}

}  // namespace

StrictPackageError::StrictPackageError()
    : XlsxError(
          "El libro está guardado en Office Open XML estricto (Strict), que Sarvel no lee: guárdelo como libro .xlsx "
          "habitual y ábralo de nuevo. El archivo queda como estaba.") {}

XlsxAmbiguityError XlsxAmbiguityError::relationshipId(const std::string& part, const std::string& id) {
  return XlsxAmbiguityError(Kind::relationshipId, "La parte " + part + " del libro da el identificador de relación '" +
                                                      id + "' a más de una relación." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::sheetName(const std::string& first, const std::string& second) {
  // Equal names get the duplicate message. Different names get the one saying sheet names ignore
  // case, which is why two differing names still collide.
  if (first == second) {
    return XlsxAmbiguityError(Kind::sheetName, "El libro tiene dos hojas llamadas '" + first + "'." + kOtherReading);
  }
  return XlsxAmbiguityError(Kind::sheetName, "El libro tiene dos hojas de un mismo nombre, '" + first + "' y '" +
                                                 second + "': los nombres de hoja no distinguen mayúsculas." +
                                                 kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::relationshipType(const std::string& part, const std::string& what) {
  return XlsxAmbiguityError(Kind::relationshipType,
                            "La parte " + part + " del libro declara más de " + what + "." + kOtherReading);
}

// Reported under Kind::sheetName like a duplicate name, so callers that switch on the kind handle
// both cases the same way.
XlsxAmbiguityError XlsxAmbiguityError::managedSheetName(const std::string& name, std::string_view managed) {
  return XlsxAmbiguityError(Kind::sheetName, "El libro tiene la hoja '" + name + "', que otros programas toman por la hoja " +
                                                 std::string(managed) +
                                                 ": los nombres de hoja no distinguen mayúsculas." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::sheetsShareAPart(const std::string& first, const std::string& second,
                                                        const std::string& part) {
  return XlsxAmbiguityError(Kind::sheetPart, "Las hojas '" + first + "' y '" + second +
                                                 "' del libro muestran la misma parte " + part + "." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::partNamedTwice(const std::string& rels, const std::string& part,
                                                      std::string_view sheet, const std::string& id) {
  // Shares Kind::sheetPart with sheetsShareAPart: in both, one part is reached through two
  // relationships.
  return XlsxAmbiguityError(Kind::sheetPart, "La parte " + rels + " del libro da la parte " + part + " de la hoja " +
                                                 std::string(sheet) + " también a la relación '" + id + "'." +
                                                 kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::rowOutOfOrder(const std::string& sheet, int64_t row, int64_t previous) {
  // The worksheet reader calls this when a row's number is not above the previous one. Equal means
  // the row is repeated; otherwise it went backwards, e.g. row 3 after row 7 reads "la fila 3
  // después de la fila 7".
  if (row == previous) {
    return XlsxAmbiguityError(Kind::rowNumber,
                              "La hoja " + sheet + " tiene dos veces la fila " + std::to_string(row) + "." + kOtherReading);
  }
  return XlsxAmbiguityError(Kind::rowNumber, "La hoja " + sheet + " tiene la fila " + std::to_string(row) +
                                                 " después de la fila " + std::to_string(previous) + "." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::rowPastTheLast(const std::string& sheet, const std::string& number) {
  // The number arrives as text so the message can show it as written in the file, including digits
  // that would overflow, rather than a parsed value.
  return XlsxAmbiguityError(Kind::rowNumber, "La hoja " + sheet + " tiene una fila " + number +
                                                 ", más allá de la última fila de una hoja (" +
                                                 std::to_string(kLastRow) + ")." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::notARowNumber(const std::string& sheet, const std::string& text) {
  return XlsxAmbiguityError(Kind::rowNumber, "La hoja " + sheet + " tiene una fila numerada '" + text +
                                                 "', que no es un número de fila." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::cellInAnotherRow(const std::string& sheet, const std::string& reference,
                                                        int64_t row) {
  return XlsxAmbiguityError(Kind::cellReference, "La hoja " + sheet + " tiene la celda " + reference +
                                                     " dentro de la fila " + std::to_string(row) + "." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::cellPastTheLastColumn(const std::string& sheet, int64_t row,
                                                             const std::string& reference) {
  // An empty reference means a cell without an r attribute that would fall after column XFD, so
  // the message names no reference.
  const std::string cell = reference.empty() ? "una celda" : "la celda " + reference;
  return XlsxAmbiguityError(Kind::cellReference, "La hoja " + sheet + " tiene en la fila " + std::to_string(row) + " " +
                                                     cell + ", más allá de la última columna de una hoja (XFD)." +
                                                     kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::notACellReference(const std::string& sheet, int64_t row, const std::string& text) {
  return XlsxAmbiguityError(Kind::cellReference, "La hoja " + sheet + " tiene en la fila " + std::to_string(row) +
                                                     " una celda con la referencia '" + text +
                                                     "', que no nombra una celda." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::cellWithTwoValues(const std::string& sheet, const std::string& reference) {
  return XlsxAmbiguityError(Kind::cellValue, "La celda " + reference + " de la hoja " + sheet +
                                                 " guarda a la vez un valor y un texto en línea." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::cellValueOfAnotherType(const std::string& sheet, const std::string& reference,
                                                              bool inlineType) {
  // When inlineType is true, an inlineStr cell holds a v instead of its text. When it is false, a
  // cell of another type holds an inline string.
  const std::string what = inlineType ? " es de texto en línea y guarda un valor en lugar del texto."
                                      : " guarda un texto en línea, que su tipo de celda no lleva.";
  return XlsxAmbiguityError(Kind::cellValue, "La celda " + reference + " de la hoja " + sheet + what + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::sharedStringWithoutTable(const std::string& sheet, const std::string& reference) {
  return XlsxAmbiguityError(Kind::cellValue, "La celda " + reference + " de la hoja " + sheet +
                                                 " es de texto compartido, pero el libro no tiene una tabla de textos "
                                                 "compartidos que Sarvel lea." +
                                                 kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::alternateContent(const std::string& part, const std::string& element) {
  return XlsxAmbiguityError(Kind::alternateContent, "La parte " + part + " del libro pone el elemento '" + element +
                                                        "', que Sarvel lee, dentro de alternativas de compatibilidad "
                                                        "(mc:AlternateContent)." +
                                                        kOtherReading);
}

// The part and sheet variants differ only in the place that opens the sentence; both report
// Kind::lexicalForm.
XlsxAmbiguityError XlsxAmbiguityError::lexicalFormInPart(const std::string& part, const std::string& what,
                                                         std::string_view value) {
  return XlsxAmbiguityError(Kind::lexicalForm, lexicalForm("La parte " + part + " del libro", what, value));
}

XlsxAmbiguityError XlsxAmbiguityError::lexicalFormInSheet(const std::string& sheet, const std::string& what,
                                                          std::string_view value) {
  return XlsxAmbiguityError(Kind::lexicalForm, lexicalForm("La hoja " + sheet, what, value));
}

}  // namespace sarvel::storage
