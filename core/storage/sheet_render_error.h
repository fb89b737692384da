#pragma once
// Refusal to render a managed sheet that would not read back as the study it came from.
#include <stdexcept>
#include <string>

namespace sarvel::storage {

class SheetRenderError : public std::runtime_error {
 public:
  enum class Kind { duplicateHeader, conflictingValues, readsBackDifferently };

  // Two columns of the patients sheet would have the same header: reading the file would
  // merge them and lose values.
  static SheetRenderError duplicateHeader(const std::string& header) {
    return {Kind::duplicateHeader, header,
            "La hoja PACIENTES_WIDE tendría dos columnas con el encabezado '" + header +
                "': al volver a leerla se perderían valores."};
  }
  // One subject holds two values that only one column could carry.
  static SheetRenderError conflictingValues(const std::string& header, const std::string& recordId) {
    return {Kind::conflictingValues, header,
            "El paciente '" + recordId + "' tiene dos valores para la columna '" + header +
                "' de PACIENTES_WIDE: al volver a leerla se perdería uno."};
  }
  // A subject holds, under the variable that is the record-id column (one named like its
  // header and not longitudinal), another value than its record id as that column reads it.
  static SheetRenderError recordIdVariableValue(const std::string& header, const std::string& recordId) {
    return {Kind::conflictingValues, header,
            "La variable '" + header + "' es la columna del record_id de PACIENTES_WIDE: cada paciente tiene en ella "
            "su record_id, y el paciente '" + recordId + "' no puede tener otro valor."};
  }
  // A name or a value of the study would read back as something else (ReadBackCheck); the
  // message names it and what it would read back as.
  static SheetRenderError readsBackDifferently(const std::string& message) {
    return {Kind::readsBackDifferently, "", message};
  }

  Kind kind() const { return kind_; }
  const std::string& header() const { return header_; }

 private:
  SheetRenderError(Kind kind, std::string header, const std::string& message)
      : std::runtime_error(message), kind_(kind), header_(std::move(header)) {}
  Kind kind_;
  std::string header_;
};

}  // namespace sarvel::storage
