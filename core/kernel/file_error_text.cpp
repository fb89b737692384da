/*
 * Maps errno values to short Spanish reasons for file messages; any other value falls back to the
 * generic category's own text.
 */
#include "core/kernel/file_error_text.h"

#include <cerrno>

namespace sarvel::kernel {

std::string describeFileError(int errnum) {
  switch (errnum) {
    case ENOENT: return "el archivo o la carpeta no existe";
    // Both denial codes share one wording.
    case EACCES:
    case EPERM: return "no hay permiso para acceder a él";
    case EISDIR: return "es una carpeta, no un archivo";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case ENOSPC:
    case EDQUOT: return "no queda espacio en el disco";
    case EROFS: return "el sistema de archivos es de solo lectura";
    case EIO: return "el disco dio un error de lectura o escritura";
    case EFBIG: return "el archivo es demasiado grande para el disco";
    default: return std::generic_category().message(errnum);
  }
}

std::string describeFileError(const std::error_code& error) {
  // Only these two categories carry errno values; numbers of any other category mean something
  // else, so their own message is used.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return describeFileError(error.value());
  }
  return error.message();
}

}  // namespace sarvel::kernel
