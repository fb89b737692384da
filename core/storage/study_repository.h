#pragma once
// The protocol through which the application loads and saves a study. The workbook storage
// implements it (XLSXRepository); the application's use cases run it off the UI thread.
#include <filesystem>
#include <string_view>

#include "core/domain/study.h"

namespace sarvel::storage {

class StudyRepository {
 public:
  virtual ~StudyRepository() = default;

  // The study read from the workbook at `file`; throws the reader's errors.
  virtual domain::Study loadStudy(const std::filesystem::path& file) const = 0;
  // Writes the study into the existing workbook at `file`; throws the save's errors.
  virtual void saveStudy(const domain::Study& study, const std::filesystem::path& file) const = 0;

  // Shared by every repository, replaced by none: the study read from a workbook's bytes,
  // named `fallbackName` whatever the workbook says (the reader would name it after the
  // scratch file). The bytes go to a scratch file (mode 0600) in a private folder (mode 0700)
  // that is removed on every way out; the load's error is thrown unchanged. The scratch file
  // takes the name `fileName` (the name of the file the user opened, so that an error naming
  // the file names that one), or "sarvel-<UUID>.xlsx" when it is empty or no plain file name.
  // A repository that overrides the path form should add `using StudyRepository::loadStudy;`
  // so this form stays visible on the derived type.
  domain::Study loadStudy(std::string_view workbookBytes, const kernel::Text& fallbackName,
                          std::string_view fileName = {}) const;
};

}  // namespace sarvel::storage
