#pragma once
// The protocol through which the application loads and saves a study. The workbook storage
// implements it (XLSXRepository); the application's use cases run it off the UI thread.
#include <filesystem>

#include "core/domain/study.h"

namespace sarvel::storage {

class StudyRepository {
 public:
  virtual ~StudyRepository() = default;

  // The study read from the workbook at `file`; throws the reader's errors.
  virtual domain::Study loadStudy(const std::filesystem::path& file) const = 0;
  // Writes the study into the existing workbook at `file`; throws the save's errors.
  virtual void saveStudy(const domain::Study& study, const std::filesystem::path& file) const = 0;
};

}  // namespace sarvel::storage
