#include "core/workspace/sarvel_workbook_patch_service.h"

#include <cctype>
#include <future>
#include <limits>
#include <system_error>

#include "core/application/deprecate_variable_use_case.h"
#include "core/application/update_observation_use_case.h"
#include "core/application/update_variable_use_case.h"
#include "core/domain/mutation_error.h"
#include "core/kernel/files.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"
#include "core/storage/workbook_leftovers.h"
#include "core/workspace/patch_error.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;
using domain::Study;
using domain::VariableDef;
using Op = SarvelWorkbookPatchOperation;

namespace {

domain::FieldType resolveFieldType(const Text& text) {
  auto type = domain::fieldTypeFromSpanishOrEnglish(text.str());
  if (!type) throw PatchError::invalidFieldType(text.str());
  return *type;
}

template <typename T>
std::optional<T> threeState(const std::optional<T>& existing, const std::optional<NullableString>& change) {
  if (!change) return existing;
  if (change->isNull()) return std::nullopt;
  return *change->value;
}

// A base-10 integer: an optional sign, then digits only.
// A base-10 integer of any length (optional "+" or "-", then digits only); leading zeros do
// not count towards its size. None when it is not one or lies beyond the 64-bit range.
std::optional<int64_t> wholeNumberText(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::size_t firstSignificant = text.find_first_not_of('0');
  if (firstSignificant == std::string_view::npos) return 0;
  text.remove_prefix(firstSignificant);
  if (text.size() > 19) return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further than the positive one.
  int64_t n = 0;
  for (char c : text) {
    const int digit = c - '0';
    if (n < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    n = n * 10 - digit;
  }
  if (negative) return n;
  if (n == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -n;
}

// Whether the workbook holds the package whose fingerprint was taken before it replaced it.
bool holdsPackage(const SarvelGitWorkspace& workspace, const fs::path& workbook, const std::string& fingerprint) {
  if (fingerprint.empty()) return false;
  try {
    return workspace.workbookFingerprint(workbook) == fingerprint;
  } catch (const std::exception&) {
    return false;
  }
}

SarvelWorkbookPatchReport failedReport(const fs::path& workbook, const fs::path& patch, const std::string& error) {
  SarvelWorkbookPatchReport r;
  r.workbookPath = workbook.string();
  r.patchPath = patch.string();
  r.errors = {error};
  return r;
}

}  // namespace

SarvelWorkbookPatchService::SarvelWorkbookPatchService(const WorkbookServices& services, GitRunner git,
                                                       const kernel::Clock& clock)
    : services_(&services), git_(std::move(git)), clock_(&clock) {}

SarvelWorkbookPatch SarvelWorkbookPatchService::loadPatch(const fs::path& patchURL) const {
  return SarvelWorkbookPatch::load(patchURL);
}

// MARK: translation

VariableDef SarvelWorkbookPatchService::variableDef(const PatchVariable& p) {
  VariableDef v;
  v.variableName = p.variableName;
  v.domain = p.domain;
  v.formRedcap = p.formRedcap;
  v.eventRedcap = p.eventRedcap;
  v.fieldLabel = p.fieldLabel;
  v.fieldType = resolveFieldType(p.fieldType);
  v.choicesCatalog = p.choicesCatalog;
  v.textMin = p.textMin;
  v.textMax = p.textMax;
  v.unit = p.unit;
  v.branchingLogic = domain::BranchingExpression::make(p.branchingLogic);
  v.calcFormula = domain::CalcFormula::make(p.calcFormula);
  v.isLongitudinal = p.isLongitudinal;
  v.isBasalOnly = p.isBasalOnly;
  v.fieldNote = p.fieldNote;
  v.source = p.source;
  v.addedInVersion = p.addedInVersion;
  v.spssLabel = p.spssLabel;
  v.isIdentifier = p.isIdentifier.value_or(false);
  return v;
}

VariableDef SarvelWorkbookPatchService::variableDef(const PatchVariableChanges& c, const VariableDef& e) {
  VariableDef v;
  v.variableName = c.variableName.value_or(e.variableName);
  v.domain = c.domain.value_or(e.domain);
  v.formRedcap = threeState(e.formRedcap, c.formRedcap);
  v.eventRedcap = threeState(e.eventRedcap, c.eventRedcap);
  v.fieldLabel = c.fieldLabel.value_or(e.fieldLabel);
  v.fieldType = resolveFieldType(c.fieldType.value_or(Text(domain::rawValue(e.fieldType))));
  v.choicesCatalog = threeState(e.choicesCatalog, c.choicesCatalog);
  v.textMin = !c.textMin ? e.textMin : c.textMin->value;
  v.textMax = !c.textMax ? e.textMax : c.textMax->value;
  v.unit = threeState(e.unit, c.unit);
  // An untouched expression keeps its parsed form; a new text is parsed anew.
  v.branchingLogic = !c.branchingLogic ? e.branchingLogic : domain::BranchingExpression::make(c.branchingLogic->value);
  v.calcFormula = !c.calcFormula ? e.calcFormula : domain::CalcFormula::make(c.calcFormula->value);
  v.isLongitudinal = c.isLongitudinal.value_or(e.isLongitudinal);
  v.isBasalOnly = c.isBasalOnly.value_or(e.isBasalOnly);
  v.fieldNote = threeState(e.fieldNote, c.fieldNote);
  v.source = threeState(e.source, c.source);
  v.addedInVersion = threeState(e.addedInVersion, c.addedInVersion);
  v.spssLabel = threeState(e.spssLabel, c.spssLabel);
  v.isIdentifier = c.isIdentifier.value_or(e.isIdentifier);
  return v;
}

domain::ObservationValue SarvelWorkbookPatchService::observationValue(const PatchObservationValue& p,
                                                                      const Text& variable) {
  using domain::ObservationValue;
  const std::string& kind = p.kind.str();
  if (kind == "empty") return ObservationValue::empty();
  if (kind == "text") return ObservationValue::text(p.value.value_or(Text()));
  if (kind == "numeric") {
    if (p.number) return ObservationValue::numeric(*p.number);
    if (!p.value) {
      throw PatchError::missingPayload("numeric observation for variable '" + variable.str() +
                                       "' requires 'number' or numeric 'value'.");
    }
    // Read as a workbook cell and the form's number field read it.
    if (auto x = kernel::parseDecimalText(p.value->str())) return ObservationValue::numeric(*x);
    // Why it is no number, for the message.
    std::string text(kernel::trimBlanksAndLineBreaks(p.value->str()));
    for (char& ch : text) {
      if (ch == ',') ch = '.';
    }
    const std::string named = "The numeric value '" + p.value->str() + "' for variable '" + variable.str() + "'";
    if (kernel::isDecimalForm(text)) {
      throw PatchError::invalidOperation(named + " lies outside the range of numbers that can be stored.");
    }
    // A form strtod reads that would store another number than the text shows.
    if (kernel::parseNumber(text)) throw PatchError::invalidOperation(named + " is not a decimal number.");
    throw PatchError::missingPayload(named +
                                     " is not a number: a numeric observation requires 'number' or a numeric 'value'.");
  }
  if (kind == "boolean" || kind == "bool") {
    if (p.boolValue) return ObservationValue::boolean(*p.boolValue);
    if (p.value) {
      const Text lower(kernel::lowercased(p.value->str()));
      for (const char* yes : {"true", "yes", "si", "sí", "1"}) {
        if (lower == Text(yes)) return ObservationValue::boolean(true);
      }
      for (const char* no : {"false", "no", "0"}) {
        if (lower == Text(no)) return ObservationValue::boolean(false);
      }
    }
    throw PatchError::missingPayload("boolean observation requires 'bool' or boolean-like 'value'.");
  }
  if (kind == "missing") {
    if (p.code) {
      if (auto code = domain::missingCodeFromRaw(*p.code)) return ObservationValue::missing(*code);
    }
    if (p.value) {
      if (auto n = wholeNumberText(p.value->str())) {
        if (auto code = domain::missingCodeFromRaw(*n)) return ObservationValue::missing(*code);
      }
    }
    throw PatchError::missingPayload("missing observation requires a valid missing 'code'.");
  }
  throw PatchError::invalidOperation("Unknown observation value kind '" + kind + "'.");
}

// MARK: operations

Study SarvelWorkbookPatchService::applyOne(const Op& operation, const Study& study) const {
  if (const auto* add = std::get_if<Op::AddVariable>(&operation.operation)) {
    return study.addingVariable(variableDef(add->variable));
  }
  if (const auto* update = std::get_if<Op::UpdateVariable>(&operation.operation)) {
    VariableDef replacement;
    if (update->variable) {
      replacement = variableDef(*update->variable);
    } else if (!update->changes) {
      throw PatchError::missingPayload("updateVariable requires either 'variable' or 'changes'.");
    } else {
      const VariableDef* existing = study.variable(update->name);
      if (!existing) throw domain::MutationError::unknownVariable(update->name);
      replacement = variableDef(*update->changes, *existing);
    }
    return application::UpdateVariableUseCase().execute(study, update->name, replacement);
  }
  if (const auto* deprecate = std::get_if<Op::DeprecateVariable>(&operation.operation)) {
    return application::DeprecateVariableUseCase()
        .execute(study, deprecate->name, deprecate->timestamp.value_or(clock_->now()))
        .study;
  }
  if (const auto* upsert = std::get_if<Op::UpsertCatalog>(&operation.operation)) {
    return study.upsertingCatalog(domain::Catalog{upsert->catalog.name, upsert->catalog.values});
  }
  if (const auto* remove = std::get_if<Op::RemoveCatalog>(&operation.operation)) {
    return study.removingCatalog(remove->name, remove->force);
  }
  const auto& set = std::get<Op::SetObservation>(operation.operation);
  const domain::Subject* subject = nullptr;
  for (const auto& s : study.subjects()) {
    if (s.id().rawValue == set.recordID) {
      subject = &s;
      break;
    }
  }
  if (!subject) throw PatchError::unknownSubject(set.recordID.str());
  const VariableDef* variable = study.variable(set.variable);
  if (!variable) throw domain::MutationError::unknownVariable(set.variable);
  std::optional<domain::Timepoint> timepoint;
  if (set.timepoint && !set.timepoint->empty()) {
    if (!variable->isLongitudinal) {
      throw PatchError::invalidOperation("Variable '" + set.variable.str() +
                                         "' is not longitudinal, so a timepoint cannot be supplied.");
    }
    for (const auto& tp : study.timepoints()) {
      if (tp.id == *set.timepoint) {
        timepoint = tp;
        break;
      }
    }
    if (!timepoint) throw PatchError::unknownTimepoint(set.timepoint->str());
  }
  if (variable->isLongitudinal && !timepoint) {
    throw PatchError::invalidOperation("Variable '" + set.variable.str() + "' is longitudinal; provide a timepoint.");
  }
  const domain::ObservationValue value = observationValue(set.value, set.variable);
  return application::UpdateObservationUseCase().execute(study, subject->id(), variable->variableName, timepoint,
                                                          value);
}

Study SarvelWorkbookPatchService::apply(const SarvelWorkbookPatch& patch, const Study& study) const {
  Study current = study;
  for (const auto& operation : patch.operations) current = applyOne(operation, current);
  return current;
}

// MARK: workbooks

SarvelWorkbookPatchService::Planned SarvelWorkbookPatchService::plan(const fs::path& workbookURL,
                                                                      const fs::path& patchURL) const {
  SarvelWorkbookPatch patch = loadPatch(patchURL);
  WorkbookServices::LoadedStudy loaded = services_->loadStudy(workbookURL);
  Study patched = apply(patch, loaded.study);
  WorkbookCheck check = services_->validateStudy(patched, workbookURL);
  const bool unchanged = patched == loaded.study;
  return {std::move(patch), std::move(loaded), std::move(patched), std::move(check), unchanged, {}};
}

void SarvelWorkbookPatchService::checkWrite(Planned& planned, const fs::path& workbookURL) const {
  // The study the save would read back, as the next load will find it: what the patch means
  // is judged by it. A name or a value that would come back as something else is refused here.
  Study back = services_->readBack(planned.patched, planned.loaded.study);
  const WorkbookCheck read = services_->validateStudy(back, workbookURL);
  if (!read.isValid()) throw PatchError::validationFailed(read.errors);
  // Values stored as the workbook already holds them (a number given as text, a text with
  // blanks around it, a flag word on a checkbox, an empty text where nothing is stored): no
  // change, so nothing to write.
  if (back == planned.loaded.study) {
    planned.unchanged = true;
    return;
  }
  // And it is what is written: each value in the form a save of the study the workbook will
  // hold writes it (a number given as text as a number, a flag word as a flag, a text without
  // its blanks), so that the next save, of an unrelated change, writes every cell the same.
  planned.patched = std::move(back);
  services_->refuseWrite(planned.patched, workbookURL, {nullptr, planned.loaded.stamp});
  planned.current = services_->validateStudy(planned.loaded.study, workbookURL);
}

std::vector<std::string> SarvelWorkbookPatchService::firstCheckpointErrors(const Planned& planned,
                                                                           const fs::path& workbookURL,
                                                                           const SarvelGitWorkspace& workspace) const {
  // The history is asked only when the answer matters.
  if (planned.current.isValid() || workspace.hasCheckpoint(workbookURL)) return {};
  return planned.current.errors;
}

SarvelWorkbookPatchReport SarvelWorkbookPatchService::report(const fs::path& workbook, const fs::path& patchURL,
                                                             const Planned& planned) {
  SarvelWorkbookPatchReport report;
  report.workbookPath = SarvelGitWorkspace::standardized(workbook).string();
  report.patchPath = SarvelGitWorkspace::standardized(patchURL).string();
  report.operationCount = static_cast<int64_t>(planned.patch.operations.size());
  report.isValid = planned.check.isValid();
  report.errors = planned.check.errors;
  report.warnings = planned.check.warnings;
  report.resultingSubjectCount = static_cast<int64_t>(planned.patched.subjects().size());
  report.resultingVariableCount = static_cast<int64_t>(planned.patched.dictionary().size());
  report.resultingCatalogCount = static_cast<int64_t>(planned.patched.catalogs().size());
  return report;
}

SarvelWorkbookPatchReport SarvelWorkbookPatchService::validate(const fs::path& workbookURL,
                                                               const fs::path& patchURL) const {
  std::optional<Planned> planned;
  try {
    planned = plan(workbookURL, patchURL);
  } catch (const std::exception& e) {
    return failedReport(SarvelGitWorkspace::standardized(workbookURL), SarvelGitWorkspace::standardized(patchURL),
                        e.what());
  }
  // What apply checks before it writes is checked here too, in the same order, so that a
  // patch called valid is one that apply writes: the study read back, the save's own
  // refusals, the preflight's first checkpoint, then the package it would write, read back and
  // validated, here in a private scratch folder. A patch that changes nothing is written by
  // no apply.
  std::vector<std::string>& errors = planned->check.errors;
  if (planned->check.isValid() && !planned->unchanged) {
    try {
      checkWrite(*planned, workbookURL);
      if (!planned->unchanged) {
        const std::vector<std::string> current =
            firstCheckpointErrors(*planned, workbookURL, SarvelGitWorkspace(workbookURL, *services_, git_, *clock_));
        if (!current.empty()) {
          errors.push_back(
              "No checkpoint holds the workbook yet, and it does not validate as it stands: apply makes a first "
              "checkpoint of it before writing, and refuses.");
          errors.insert(errors.end(), current.begin(), current.end());
        } else {
          const kernel::ScratchDirectory scratch("sarvel-validate");
          const fs::path trial = scratch.file("sarvel-patch-" + kernel::Uuid::random().toString() + ".xlsx");
          services_->writeCopy(planned->patched, workbookURL, trial);
          const WorkbookCheck written = services_->validateWorkbook(trial);
          errors.insert(errors.end(), written.errors.begin(), written.errors.end());
        }
      }
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  }
  return report(workbookURL, patchURL, *planned);
}

SarvelWorkbookPatchApplyResult SarvelWorkbookPatchService::apply(const fs::path& givenWorkbook, const fs::path& patchURL,
                                                                 const std::string& message) const {
  // Absolute from here on, so the backup path reported means the same in any folder; a link
  // is resolved once, so the save, its backup and the checkpoints all go to its target.
  const fs::path workbookURL = SarvelGitWorkspace::resolved(givenWorkbook);
  // The message goes to the final checkpoint; refusing it only then would leave a written
  // workbook without its checkpoint.
  if (kernel::trimBlanksAndLineBreaks(message).empty()) {
    throw PatchError::invalidOperation("A checkpoint message is required to apply a patch.");
  }
  // What earlier checkpoints left loose is packed while the study is read, patched and saved.
  const SarvelGitWorkspace workspace(workbookURL, *services_, git_, *clock_);
  // The preflight, the storing of the new package and the final checkpoint read the history
  // through one git.
  const SarvelGitWorkspace::ReaderUse reader(workspace);
  workspace.packInBackground();
  Planned planned = plan(workbookURL, patchURL);
  if (!planned.check.isValid()) throw PatchError::validationFailed(planned.check.errors);
  // Every refusal comes before the preflight, so that a refused patch leaves no commit behind
  // (and the save's backup is only made once its package is complete).
  if (!planned.unchanged) checkWrite(planned, workbookURL);
  SarvelWorkbookPatchApplyResult result;
  result.report = report(givenWorkbook, patchURL, planned);
  if (planned.unchanged) {
    // Nothing to write: the workbook, its backups and its history stay as they are, and the
    // answer does not wait for the packing.
    workspace.stopPacking();
    result.unchanged = true;
    return result;
  }
  // The preflight would checkpoint the workbook as it stands first: one that does not
  // validate is refused here, in the preflight's own words, before the history is touched.
  const std::vector<std::string> current = firstCheckpointErrors(planned, workbookURL, workspace);
  if (!current.empty()) {
    std::string text;
    for (std::size_t i = 0; i < current.size(); ++i) text += (i ? "\n" : "") + current[i];
    throw SarvelGitWorkspaceError::commandFailed(text);
  }

  // Under the caller's lock, scratch copies and half-written files beside the workbook can
  // only be a killed run's.
  storage::WorkbookLeftovers::removeStale(workbookURL);
  // A first checkpoint of the workbook as it is needs it valid: the load above read those
  // very bytes, so while the workbook keeps its stamp the study read says so.
  std::optional<kernel::FileStamp> validatedStamp;
  if (planned.current.isValid()) validatedStamp = planned.loaded.stamp;
  result.preflightCheckpoint = workspace.prepare(workbookURL, kPreflightMessage, validatedStamp);

  // The new package is read back and validated before it replaces the workbook; a package
  // that does not validate stops the save with the workbook unchanged. The checkpoint then
  // finds those very bytes in place and does not validate them again.
  // The load above already looked for cells the save would drop.
  std::string validatedFingerprint;
  WorkbookServices::WriteChecks checks;
  checks.loadedStamp = planned.loaded.stamp;
  checks.verify = [&](const fs::path& written) {
    // While the package is read back, other cores take its fingerprint and store it in the
    // history's object database, where the checkpoint then finds it.
    auto fingerprint = std::async(std::launch::async, [&] { return workspace.workbookFingerprint(written); });
    auto stored = std::async(std::launch::async, [&] { workspace.storeObject(written); });
    const WorkbookCheck writtenCheck = services_->validateWorkbook(written);
    stored.get();
    if (!writtenCheck.isValid()) throw PatchError::validationFailed(writtenCheck.errors);
    validatedFingerprint = fingerprint.get();
  };
  try {
    result.backupPath = services_->writeInPlace(planned.patched, workbookURL, checks).string();
  } catch (const std::exception& e) {
    // A failure after the new package replaced the workbook (making the replacement durable)
    // leaves the patched workbook in place: that is said, and checkpointed, never reported
    // as a patch that did not happen. The workbook's bytes tell which it was.
    if (!holdsPackage(workspace, workbookURL, validatedFingerprint)) throw;
    result.error = std::string("The workbook was replaced by the patched one, but then: ") + e.what();
  }
  try {
    result.postApplyCheckpoint = workspace.checkpoint(workbookURL, message, validatedFingerprint);
  } catch (const std::exception& e) {
    result.error = result.error ? *result.error + "\n" + e.what() : std::string(e.what());
  }
  return result;
}

}  // namespace sarvel::workspace
