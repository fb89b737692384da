#pragma once
// Three-way merge of a study: the changes a window made since the study it last saved or
// loaded (base → local) applied onto the study now on disk (remote), so that an outside change
// and the window's unsaved edits both survive.
//
// What is merged, and by which key:
// - Cells, by (subject's record id, baseline values or the visit's timepoint identifier,
//   variable name or deprecation key). An absent value and the empty value count as the same
//   cell content, so a value written as empty and read back as absent is no change.
// - Dictionary entries by variable name, catalogs by name, each as a whole value.
// A cell, entry or catalog that only one side changed takes that side's content; one that both
// changed to the same content takes it; one that both changed differently is a conflict, and
// the local content wins (a local removal stays removed).
//
// Further rules:
// - The study's identity, name and timepoints are the remote's; the order of the dictionary,
//   the catalogs and the subjects is the remote's, with entries only the local side added
//   placed after the entry that precedes them locally.
// - Subjects are the remote's: one the remote added is taken as it is. One the remote removed
//   stays removed unless values were typed into it here; then the local subject is kept
//   (appended at the end) and named as a conflict, because typed values are never dropped. A
//   local deprecation that only moved its values under a deprecation key typed nothing.
// - A local deprecation moves a subject's value of a variable under a deprecation key
//   ("_deprecated_<stamp>__<name>"). When the remote changed that value meanwhile, the remote's
//   value is what moves under the key: the deprecation keeps it instead of dropping it. When
//   the remote deprecated the same variable, the two are one deprecation: the value stays
//   under the remote's key, and only a value changed on both sides differently is a conflict.
// - A variable the remote removed (or deprecated) whose cells the local side changed stays in
//   the dictionary with the local definition, so those values stay readable and are written;
//   it is named as a conflict. Likewise a catalog the remote removed that a variable of the
//   merged dictionary still names is kept with the local content and named as a conflict.
// - A local rename of a variable is seen as the removal of the old name and the addition of
//   the new one; a remote change to a value under the old name is then a conflict the local
//   side wins.
//
// Pure: no I/O, no clock; the inputs are not changed.
#include <optional>
#include <string>
#include <vector>

#include "core/domain/record_id.h"
#include "core/domain/study.h"

namespace sarvel::domain {

struct MergeConflict {
  enum class Kind { cell, variable, catalog, subject };
  Kind kind = Kind::cell;
  // The variable (or deprecation key) of a cell; the variable's or catalog's name.
  Text name;
  // The subject of a cell or of a kept subject.
  std::optional<RecordID> subject;
  // The timepoint identifier of a cell in a visit; absent for baseline values.
  std::optional<Text> timepoint;

  // "sujeto P-001, peso", "sujeto P-001, peso en 6M", "variable peso", "catálogo SEXO",
  // "sujeto P-009 (quitado en disco)".
  std::string description() const;
  friend bool operator==(const MergeConflict&, const MergeConflict&) = default;
};

struct StudyMerge {
  Study study;
  // In the order met: catalogs, dictionary, then subjects in the merged order.
  std::vector<MergeConflict> conflicts;
};

StudyMerge mergeStudies(const Study& base, const Study& local, const Study& remote);

}  // namespace sarvel::domain
