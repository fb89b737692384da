#pragma once
// A save checked before it is written: the study that the save would read back as, compared
// with the study it means. Names must read back as themselves: a variable whose patients-sheet
// column reads as another variable's, or as nothing, a catalog whose name loses its blanks or
// merges into another, are refused whether or not a subject holds a value there. Values must
// read back as the layout stores them (a text trimmed, a number given as text read as a
// number, a flag word on a checkbox read as a flag, an empty text as no value), in their own
// place and with their meaning: a missing code where the variable keeps none is refused.
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::storage {

class ReadBackCheck {
 public:
  ReadBackCheck() = delete;

  // One message per name of `study` that a save would not read back as itself, in the order
  // DICCIONARIO, CATALOGOS, PACIENTES_WIDE (a patients sheet the save refuses outright gives
  // that refusal's message). Empty when every name reads back.
  static std::vector<std::string> unreadableNames(const domain::Study& study);

  // The study that a save of `study` followed by a load gives back (WorkbookReader::readBack)
  // once it is checked whole against `study`, without the empty values that cells of blanks
  // read as (a save writes no cell for them): the study the workbook holds from that save on,
  // which a save of it writes cell for cell as it was written. Throws SheetRenderError naming
  // the first name or value that would read back as something else, and what the save's
  // rendering refuses.
  //
  // `basis`, when given, is the study read from the workbook that `study` was made from. While
  // the two have one dictionary and one schedule, a subject that `study` still shares with it
  // is what a load gave, which a save and a load give again: only the subjects a change
  // touched are rendered and read back (a one-value patch of a large study reads one subject).
  static domain::Study readBack(const domain::Study& study, const domain::Study* basis = nullptr);
};

}  // namespace sarvel::storage
