/*
 * Builds the read failures of a study workbook. Each static factory fills in a kind, up to two
 * payload strings and a Spanish message that becomes what(). The constructor is private, so these
 * factories are the only way to make one. Equality compares kind and payloads but never the
 * message, so a test can match an error without its wording.
 */
#pragma once
// The failures of reading a study workbook, each with its user-facing message.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sarvel::storage {

class XLSXRepositoryError : public std::runtime_error {
 public:
  enum class Kind { cannotOpenFile, missingSheet, malformedHeader, unknownFieldType, notYetImplemented };

  static XLSXRepositoryError cannotOpenFile(const std::filesystem::path& file) {
    // The message shows only the last path component, e.g. "Estudio.xlsx", while the payload keeps
    // the whole path as given.
    const std::string name = file.filename().string();
    return {Kind::cannotOpenFile, file.string(), "", "No se pudo abrir el archivo " + name + "."};
  }
  static XLSXRepositoryError missingSheet(const std::string& sheet) {
    return {Kind::missingSheet, sheet, "", "Falta la hoja obligatoria '" + sheet + "'."};
  }
  static XLSXRepositoryError malformedHeader(const std::string& sheet, const std::string& missingColumn) {
    return {Kind::malformedHeader, sheet, missingColumn,
            "La hoja '" + sheet + "' no tiene la columna obligatoria '" + missingColumn + "'."};
  }
  static XLSXRepositoryError unknownFieldType(const std::string& typeText, const std::string& variable) {
    return {Kind::unknownFieldType, typeText, variable,
            "Tipo de campo desconocido '" + typeText + "' en la variable '" + variable + "'."};
  }
  // There is no second payload here, so second() is empty for this kind.
  static XLSXRepositoryError notYetImplemented(const std::string& text) {
    return {Kind::notYetImplemented, text, "", "Aún no implementado: " + text + "."};
  }

  Kind kind() const { return kind_; }
  // The payloads in declaration order: the file path, the sheet, the type text or the text;
  // then the missing column or the variable name.
  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }

  friend bool operator==(const XLSXRepositoryError& a, const XLSXRepositoryError& b) {
    return a.kind_ == b.kind_ && a.first_ == b.first_ && a.second_ == b.second_;
  }

 private:
  // The payloads are taken by value and moved into place; the message is copied into the
  // runtime_error base that what() reads.
  XLSXRepositoryError(Kind kind, std::string first, std::string second, const std::string& message)
      : std::runtime_error(message), kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  Kind kind_;
  std::string first_;
  std::string second_;
};

}  // namespace sarvel::storage
