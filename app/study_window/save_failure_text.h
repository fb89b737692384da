#pragma once
// What a failed save says to the user, in Spanish, whatever layer failed: the status line, the
// save button's tooltip and the close alert all show this text. Failures are told apart by
// their type; the core's own English messages (the workbook lock, validation's "Duplicate
// variable", a file call's reason) never reach the screen.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::app {

struct SaveFailureText {
  // The message for `error`, raised while saving `written` to `workbook`.
  static std::string of(std::exception_ptr error, const std::filesystem::path& workbook,
                        const domain::Study& written);
  // Whether the save only waited too long for another Sarvel operation on the workbook: the
  // same save succeeds once that operation ends.
  static bool waitedForTheLock(std::exception_ptr error);
  // "Nombre de variable repetido en el diccionario: peso" (or the plural with every name, the
  // first ten and "(y N más)").
  static std::string repeatedNames(const std::vector<kernel::Text>& names);
};

}  // namespace sarvel::app
