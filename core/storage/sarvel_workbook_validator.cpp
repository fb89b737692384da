/*
 * Validates a workbook's study and builds the report and inspection records. validateCounting runs
 * the structural checks on a study, given only its subject count. The in-memory validate passes
 * the study's own subjects. The file-based validate and inspect read the workbook without building
 * subjects, run the same checks, then put the reader's save refusals ahead of the structural
 * errors. Any read failure is caught and becomes an error message in the report, so none of these
 * calls throw.
 */
#include "core/storage/sarvel_workbook_validator.h"

#include <exception>
#include <unordered_set>

#include "core/storage/workbook_layout.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"

namespace sarvel::storage {

using domain::FieldType;
using domain::Study;
using kernel::Text;

namespace {
// Every report built by validateCounting lists these three names in this order, whatever sheets
// the workbook holds.
const std::vector<Text>& managedSheetNames() {
  static const std::vector<Text> names{"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"};
  return names;
}

std::string quoted(const char* before, const Text& name, const char* after) {
  return std::string(before) + name.str() + after;
}
}  // namespace

std::string SarvelWorkbookValidator::standardizedPath(const std::filesystem::path& workbook) {
  std::error_code ec;
  // The error_code overload keeps absolute from throwing; when it fails, the path as given is
  // normalized instead.
  std::filesystem::path absolute = std::filesystem::absolute(workbook, ec);
  if (ec) absolute = workbook;
  std::filesystem::path normal = absolute.lexically_normal();
  // Drops a trailing separator: "/data/book/" stays "/data/book/" after lexically_normal, with an
  // empty filename, and becomes "/data/book"; a bare root such as "/" is left as it is.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  return normal.string();
}

namespace {
// What validation decides of a study needs its dictionary and catalogs, and of its subjects only
// how many there are.
SarvelWorkbookValidationReport validateCounting(const Study& study, std::size_t subjectCount,
                                                const std::filesystem::path& workbook,
                                                const std::optional<std::string>& loadError) {
  std::vector<Text> errors;
  // A load error leads the list, ahead of every structural error.
  if (loadError) errors.emplace_back(*loadError);

  std::unordered_set<Text> seenVariables;
  for (const auto& v : study.dictionary()) {
    // insert reports false for a name already seen, so a name used three times yields two
    // duplicate errors.
    if (!seenVariables.insert(v.variableName).second) {
      errors.push_back(quoted("Duplicate variable '", v.variableName, "'."));
    }
    if (v.isBasalOnly && v.isLongitudinal) {
      errors.push_back(quoted("Variable '", v.variableName, "' is both basal_only and longitudinal."));
    }
  }

  std::unordered_set<Text> catalogNames;
  for (const auto& c : study.catalogs()) {
    if (!catalogNames.insert(c.name).second) errors.push_back(quoted("Duplicate catalog '", c.name, "'."));
  }

  for (const auto& v : study.dictionary()) {
    // An empty catalog name counts as no reference, so a dropdown naming "" is reported as missing
    // a catalog, not as referencing a missing one.
    const bool hasReference = v.choicesCatalog && !v.choicesCatalog->empty();
    if ((v.fieldType == FieldType::dropdown || v.fieldType == FieldType::radio) && !hasReference) {
      errors.push_back(quoted("Choice variable '", v.variableName, "' is missing a catalog reference."));
    }
    // catalogNames holds each name once, so a reference to a duplicated catalog still counts as
    // found; the duplicate is reported separately above.
    if (hasReference && catalogNames.count(*v.choicesCatalog) == 0) {
      errors.push_back(quoted("Variable '", v.variableName, "' references missing catalog '") + v.choicesCatalog->str() + "'.");
    }
  }

  std::vector<Text> warnings;
  if (study.dictionary().empty()) warnings.emplace_back("Workbook dictionary is empty.");
  // Warnings never affect isValid, which looks only at errors.
  if (subjectCount == 0) warnings.emplace_back("Workbook has no subjects.");

  SarvelWorkbookValidationReport report;
  report.workbookPath = SarvelWorkbookValidator::standardizedPath(workbook);
  report.studyName = study.name();
  report.subjectCount = static_cast<int64_t>(subjectCount);
  report.variableCount = static_cast<int64_t>(study.dictionary().size());
  report.catalogCount = static_cast<int64_t>(study.catalogs().size());
  report.timepointCount = static_cast<int64_t>(study.timepoints().size());
  report.managedSheets = managedSheetNames();
  report.errors = std::move(errors);
  report.warnings = std::move(warnings);
  return report;
}
}  // namespace

SarvelWorkbookValidationReport SarvelWorkbookValidator::validate(const Study& study,
                                                                 const std::filesystem::path& workbook,
                                                                 const std::optional<std::string>& loadError) {
  return validateCounting(study, study.subjects().size(), workbook, loadError);
}

namespace {
// What a save refuses in the workbook as it stands comes first among the errors, in the save's
// own words: cells of the managed sheets that the study does not carry (a save would drop
// them), then a managed sheet the workbook lacks (a save needs all three). A workbook that
// validates is one a save accepts.
SarvelWorkbookValidationReport withSaveRefusals(SarvelWorkbookValidationReport report,
                                                const WorkbookReader::Read& read) {
  // The result is the reader's unread-data messages, then one message per absent sheet, then the
  // structural errors, each group keeping its order.
  std::vector<Text> errors(read.unreadData.begin(), read.unreadData.end());
  for (const std::string& sheet : read.absentSheets) {
    // The patients sheet has a message of its own; any other absent sheet is named in the general
    // one.
    errors.emplace_back(sheet == WorkbookLayout::kPatientsSheet ? WriterError::missingPatientsSheet().what()
                                                                : WriterError::missingSheet(sheet).what());
  }
  errors.insert(errors.end(), report.errors.begin(), report.errors.end());
  report.errors = std::move(errors);
  return report;
}

// The read error's own message, exactly as the reader words it.
std::string message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // An exception not derived from std::exception carries no message, so a fixed text is reported
    // for it.
    return "Unknown error while reading the workbook.";
  }
}
}  // namespace

SarvelWorkbookValidationReport SarvelWorkbookValidator::validate(const std::filesystem::path& workbook) {
  std::exception_ptr failure;
  try {
    // Only the subject count comes back, so the checks below never see subject values.
    const WorkbookReader::Read read = WorkbookReader::readWithoutSubjectsSync(workbook);
    return withSaveRefusals(validateCounting(read.study, read.subjectCount, workbook, std::nullopt), read);
  } catch (...) {
    failure = std::current_exception();
  }
  // This report keeps zero counts, no study name, no managed sheets and no warnings; the read
  // failure is its only error.
  SarvelWorkbookValidationReport report;
  report.workbookPath = standardizedPath(workbook);
  report.errors.emplace_back(message(failure));
  return report;
}

SarvelWorkbookInspection SarvelWorkbookValidator::inspect(const std::filesystem::path& workbook) {
  std::exception_ptr failure;
  try {
    const WorkbookReader::Read read = WorkbookReader::readWithoutSubjectsSync(workbook);
    const Study& study = read.study;
    SarvelWorkbookInspection inspection;
    inspection.report = withSaveRefusals(validateCounting(study, read.subjectCount, workbook, std::nullopt), read);
    // The three name lists follow the study's own order, repeats included.
    for (const auto& v : study.dictionary()) inspection.variables.push_back(v.variableName);
    for (const auto& c : study.catalogs()) inspection.catalogs.push_back(c.name);
    for (const auto& t : study.timepoints()) inspection.timepoints.push_back(t.id);
    return inspection;
  } catch (...) {
    failure = std::current_exception();
  }
  // The read failed: validate an empty study named after the file, so the report still
  // carries the counts and warnings of a study with nothing in it.
  const Study placeholder(kernel::Uuid::random(), Text(workbook.stem().string()), {}, {},
                          domain::Timepoint::standard(), {});
  SarvelWorkbookInspection inspection;
  // Going through the in-memory validate puts the read failure first among the errors and adds the
  // empty-study warnings. Unlike the file-based validate, this report carries the file stem as the
  // study name and the placeholder's counts. The inspection's name lists stay empty.
  inspection.report = validate(placeholder, workbook, message(failure));
  return inspection;
}

}  // namespace sarvel::storage
