/*
 * Maps a save's exception to a Spanish message by rethrowing it; the first matching catch, from
 * lock timeout to any std::exception, decides the text. Messages for failures before anything was
 * written end with kNothingSaved, and a duplicate-variable refusal lists the names taken from the
 * study itself.
 */
#include "app/study_window/save_failure_text.h"

#include <cerrno>

#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/xlsx_writer.h"

namespace sarvel::app {

namespace {
// How many repeated names a message lists before "(y N más)".
constexpr std::size_t kNamedRepeats = 10;
// The leading semicolon joins it to the sentence before it.
constexpr const char* kNothingSaved = "; no se ha guardado nada.";

// Why a file call failed, in the user's words; empty for reasons without them.
std::string reasonOf(int code) {
  // These are errno codes; any other code gives an empty reason, and the message then names only a
  // file error.
  switch (code) {
    case ENOSPC: return "no queda espacio en el disco";
    case EDQUOT: return "se ha agotado la cuota de disco";
    case EACCES:
    case EPERM: return "falta permiso en el archivo o en su carpeta";
    case EROFS: return "el disco es de solo lectura";
    case EIO: return "el disco dio un error de lectura o escritura";
    case ENOENT: return "el archivo o su carpeta ya no están";
    case EFBIG: return "el archivo es demasiado grande para el disco";
    default: return {};
  }
}
}  // namespace

std::string SaveFailureText::repeatedNames(const std::vector<kernel::Text>& names) {
  // A single name takes the singular. Example: names a and b give "Nombres de variable repetidos
  // en el diccionario: a, b".
  std::string text = names.size() == 1 ? "Nombre de variable repetido en el diccionario: "
                                       : "Nombres de variable repetidos en el diccionario: ";
  for (std::size_t i = 0; i < names.size() && i < kNamedRepeats; ++i) text += (i ? ", " : "") + names[i].str();
  // Example: 12 names list the first 10, then " (y 2 más)".
  if (names.size() > kNamedRepeats) text += " (y " + std::to_string(names.size() - kNamedRepeats) + " más)";
  return text;
}

bool SaveFailureText::waitedForTheLock(std::exception_ptr error) {
  // A null pointer returns false without rethrowing, since rethrowing a null exception_ptr is
  // undefined.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const storage::WorkbookBusyError&) {
    return true;
  } catch (...) {
  }
  return false;
}

std::string SaveFailureText::of(std::exception_ptr error, const std::filesystem::path& workbook,
                                const domain::Study& written) {
  const std::string name = workbook.filename().string();
  try {
    std::rethrow_exception(error);
  } catch (const storage::WorkbookBusyError&) {
    return "Otra operación de Sarvel está usando " + name + "; se guardará en cuanto termine.";
  } catch (const storage::WorkbookLockError&) {
    return "No se pudo reservar " + name +
           " para guardarlo: su carpeta .sarvel o el archivo de bloqueo que hay en ella no se pueden usar" +
           kNothingSaved;
  } catch (const storage::WriterError& e) {
    // Other writer kinds pass the writer's own message through.
    if (e.kind() != storage::WriterError::Kind::duplicateVariable) return e.what();
    // The writer refuses the study it was given, whose dictionary names these twice.
    const std::vector<kernel::Text> repeated = written.repeatedVariableNames();
    // If the study shows no repeated name, a general sentence stands in for the list.
    if (repeated.empty()) return std::string("El diccionario nombra una variable más de una vez") + kNothingSaved;
    return repeatedNames(repeated) + kNothingSaved;
  } catch (const kernel::FileError& e) {
    const std::string reason = reasonOf(e.code());
    // Example: ENOSPC while saving x.xlsx gives "Error de archivo al guardar x.xlsx: no queda
    // espacio en el disco; no se ha guardado nada."
    return "Error de archivo al guardar " + name + (reason.empty() ? "" : ": " + reason) + kNothingSaved;
  } catch (const std::exception& e) {
    // The storage's other failures (sheets, packages, read-back) speak Spanish already.
    return e.what();
  } catch (...) {
  }
  // Reached only for a thrown value that is not a std::exception.
  return "Error desconocido";
}

}  // namespace sarvel::app
