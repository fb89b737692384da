#pragma once
// A stand-in for the workbook storage that keeps studies in memory: a "workbook" file holds
// only a key into the store. It lets the patch service's guarded write be exercised (backups,
// the check of the written package, checkpoints) without depending on the spreadsheet format.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace::testing {

class StudyFileServices : public TextWorkbookServices {
 public:
  // Writes a new workbook file holding `study`.
  void put(const fs::path& file, const domain::Study& study) const { writeText(file, store(study)); }
  domain::Study at(const fs::path& file) const { return loadStudy(file).study; }
  mutable int writes = 0;
  // Makes the next saves write a package that does not read back.
  mutable bool writeUnreadable = false;
  // Makes the next saves refuse the study before writing anything, with this message.
  mutable std::optional<std::string> refusal;
  // Makes the next saves fail once the new package has replaced the workbook.
  mutable bool failAfterReplacing = false;

  WorkbookCheck validateWorkbook(const fs::path& workbook) const override {
    ++validations;
    try {
      return validateStudy(at(workbook), workbook);
    } catch (const std::exception& e) {
      return WorkbookCheck{{e.what()}, {}};
    }
  }
  WorkbookCheck validateStudy(const domain::Study& study, const fs::path&) const override {
    WorkbookCheck check;
    for (const auto& v : study.dictionary()) {
      if (v.choicesCatalog && !v.choicesCatalog->empty() && !study.catalog(*v.choicesCatalog)) {
        check.errors.push_back("Variable '" + v.variableName.str() + "' references missing catalog '" +
                               v.choicesCatalog->str() + "'.");
      }
    }
    if (study.subjects().empty()) check.warnings.push_back("Workbook has no subjects.");
    return check;
  }
  LoadedStudy loadStudy(const fs::path& workbook) const override {
    const std::string key = kernel::readFile(workbook);
    std::lock_guard lock(mutex_);
    auto it = studies_.find(key);
    if (it == studies_.end()) throw std::runtime_error("Not a study workbook: " + workbook.filename().string());
    return {it->second, kernel::fileStamp(workbook)};
  }
  void refuseWrite(const domain::Study&, const fs::path&, const WriteChecks& = {}) const override {
    if (refusal) throw std::runtime_error(*refusal);
  }
  void writeCopy(const domain::Study& study, const fs::path&, const fs::path& destination) const override {
    writeText(destination, writeUnreadable ? std::string("half a package\n") : store(study));
  }
  fs::path writeInPlace(const domain::Study& study, const fs::path& workbook,
                        const WriteChecks& checks = {}) const override {
    refuseWrite(study, workbook, checks);
    ++writes;
    const fs::path backup = workbook.parent_path() / (workbook.stem().string() + ".bak.2026-12-14_10-00-00.xlsx");
    // As the real save: the backup once the package is written and checked.
    kernel::replaceFileAtomicallyByPath(workbook, [&](const fs::path& temporary) {
      writeText(temporary, writeUnreadable ? std::string("half a package\n") : store(study));
      if (checks.verify) checks.verify(temporary);
      fs::copy_file(workbook, backup, fs::copy_options::overwrite_existing);
    });
    if (failAfterReplacing) throw kernel::FileError("cannot sync folder " + workbook.parent_path().string());
    return backup;
  }

 private:
  std::string store(const domain::Study& study) const {
    std::lock_guard lock(mutex_);
    const std::string key = "study " + std::to_string(studies_.size()) + "\n";
    studies_.emplace(key, study);
    return key;
  }
  mutable std::mutex mutex_;
  mutable std::map<std::string, domain::Study> studies_;
};

}  // namespace sarvel::workspace::testing
