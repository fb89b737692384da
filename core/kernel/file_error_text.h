#pragma once
// Spanish wording of the operating system's file errors, for messages that are Spanish
// sentences ("No se pudo abrir el archivo «x»: <reason>."): the system's own text
// (strerror) is English and would show half in one language.
#include <string>
#include <system_error>

namespace sarvel::kernel {

// The reason for `errnum` (an errno value) in lower case, without a full stop: the common file
// errors (missing, no permission, a folder, disk full, read-only file system, a path through a
// file) in Spanish; any other in the system's own words.
std::string describeFileError(int errnum);
// The same for an error code of the generic or system category; any other category in its own
// words.
std::string describeFileError(const std::error_code& error);

}  // namespace sarvel::kernel
