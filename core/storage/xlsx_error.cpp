#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

constexpr const char* kOtherReading =
    " Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel no abre el workbook; el archivo "
    "queda como estaba.";

}  // namespace

XlsxAmbiguityError XlsxAmbiguityError::relationshipId(const std::string& part, const std::string& id) {
  return XlsxAmbiguityError(Kind::relationshipId, "La parte " + part + " del libro da el identificador de relación '" +
                                                      id + "' a más de una relación." + kOtherReading);
}

XlsxAmbiguityError XlsxAmbiguityError::sheetName(const std::string& first, const std::string& second) {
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

}  // namespace sarvel::storage
