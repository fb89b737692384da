#pragma once
// What a killed writer of a workbook can leave behind, and its removal by the next writer.
// Every name here is made so that it cannot be mistaken for anything else: a hidden file
// beside the workbook named after it with a UUID and ".tmp" (a package or a backup still being
// written), and private scratch folders in the temporary folder whose names carry a tag of the
// workbook's path (full copies of the clinical workbook made by a patch or a recovery).
// Holding the workbook's lock, a sibling can only come from a run that was killed; a scratch
// folder may also be a living dry run's, which holds no workbook lock but its folder's own.
#include <filesystem>
#include <string>

namespace sarvel::storage {

class WorkbookLeftovers {
 public:
  WorkbookLeftovers() = delete;

  // The hidden name under which a new file for `workbook`'s folder is written before it is
  // renamed into place: "." + the workbook's file name + "." + a new UUID + ".tmp".
  static std::filesystem::path temporarySibling(const std::filesystem::path& workbook);

  // The prefix of a scratch folder made for `workbook` by an operation named `purpose`
  // ("sarvel-patch", "sarvel-recovery"): purpose + "-" + 16 hexadecimal digits of the
  // workbook's absolute path. The folder itself adds a random suffix.
  static std::string scratchPrefix(const std::string& purpose, const std::filesystem::path& workbook);

  // Removes the leftovers of killed runs on `workbook`: its hidden temporary siblings and its
  // "sarvel-patch" and "sarvel-recovery" scratch folders that no living command owns
  // (ScratchDirectory::removeIfAbandoned: a dry run holds no workbook lock, and its folder stays).
  // The caller must hold the workbook's lock (WorkbookLock); otherwise it could remove the
  // siblings of a live run. Links are never followed; failures to remove are ignored.
  static void removeStale(const std::filesystem::path& workbook);
};

}  // namespace sarvel::storage
