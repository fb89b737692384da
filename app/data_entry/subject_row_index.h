#pragma once
// The rows of the subject table: the subjects whose record id contains the search text
// (letter case ignored), sorted by record id in the user's localized standard order.
//
// Keying 100,000 record ids for that order and for case-insensitive search costs far more than
// a keystroke may take, so the keys are made once per list of record ids and kept: an edit of
// a value gives the study a new subject list with the same ids, which keeps the keys; a
// keystroke in the search field only scans them.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/domain/subject_list.h"
#include "core/kernel/unicode.h"

namespace sarvel::app {

class SubjectRowIndex {
 public:
  // `localeName`: the user's locale ("es_ES"); empty or "C" for the root order.
  explicit SubjectRowIndex(const std::string& localeName);

  // Positions in `subjects` of the rows to show, in display order. An empty search keeps
  // every subject; a search of blanks is searched for like any other text.
  std::vector<std::uint32_t> rows(const domain::SubjectList& subjects, const QString& searchText, bool ascending);

 private:
  void rekey(const domain::SubjectList& subjects);

  kernel::LocalizedCollator collator_;
  domain::SubjectList keyedList_;
  bool keyed_ = false;
  std::vector<std::string> ids_;          // record id of each position, as keyed
  std::vector<std::string> foldedIds_;    // case-folded record ids, by position
  std::vector<std::uint32_t> sorted_;     // positions in ascending order
};

}  // namespace sarvel::app
