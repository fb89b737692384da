/*
 * Implements the wizard's step navigation and its create flow over a WizardModel. Steps move name
 * → template_ → review through goNext and goBack, and the enum's int order drives the counter and
 * the badges. create runs in stages through callbacks: validate the blueprint, ask
 * pickDestination, adjust the path, call write. attemptRunning_ spans the whole attempt, from the
 * panel request until the panel is cancelled or the write reports; isCreating_ spans only the
 * write. Together they block overlapping attempts, and every change the flow makes calls
 * onChanged.
 */
#include "app/design/wizard_controller.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/kernel/unicode.h"

namespace sarvel::app {

bool WizardController::canAdvance() const {
  // Only the name step can block; a name that is blank after trimming holds the wizard there.
  if (step_ != WizardStep::name) return true;
  return !kernel::trimBlanksAndLineBreaks(model_.name).empty();
}

bool WizardController::createEnabled() const {
  return canAdvance() && model_.chosenTemplate.has_value() && !isCreating_;
}

void WizardController::goNext() {
  // The name step moves on only when canAdvance holds. Review has no next step, so nothing happens
  // there.
  if (step_ == WizardStep::name && canAdvance()) step_ = WizardStep::template_;
  else if (step_ == WizardStep::template_) step_ = WizardStep::review;
}

void WizardController::goBack() {
  // Blocked only while writing. Going back while the save panel is open is allowed.
  if (isCreating_) return;
  if (step_ == WizardStep::review) step_ = WizardStep::template_;
  else if (step_ == WizardStep::template_) step_ = WizardStep::name;
}

std::string WizardController::stepCounter() const {
  // The enum's int plus one: review, which is 2, gives "Paso 3 de 3".
  return "Paso " + std::to_string(static_cast<int>(step_) + 1) + " de 3";
}

WizardController::BadgeState WizardController::badgeState(WizardStep step) const {
  if (step == step_) return BadgeState::current;
  // Compares by the enum's int order: earlier steps are done and later ones upcoming.
  return static_cast<int>(step) < static_cast<int>(step_) ? BadgeState::done : BadgeState::upcoming;
}

std::string WizardController::badgeTitle(WizardStep step) {
  switch (step) {
    case WizardStep::name: return "Nombre";
    case WizardStep::template_: return "Template clínico";
    // Review breaks out of the switch to the return below, which also answers any value outside
    // the enum.
    case WizardStep::review: break;
  }
  return "Revisar y crear";
}

std::string WizardController::suggestedFileName(const std::string& studyName) {
  // Example: "  A/B  " becomes "A-B.xlsx", and a blank name becomes "estudio_sarvel.xlsx".
  std::string base(kernel::trimBlanksAndLineBreaks(studyName));
  std::replace(base.begin(), base.end(), '/', '-');
  if (base.empty()) base = "estudio_sarvel";
  return base + ".xlsx";
}

std::filesystem::path WizardController::workbookPath(const std::filesystem::path& chosen) {
  std::string extension = chosen.extension().string();
  // The extension is lower-cased, so "Datos.XLSX" is kept as it is.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".xlsx") return chosen;
  std::string text = chosen.string();
  // Examples: "datos" and "datos." both give "datos.xlsx", and "datos.csv" gives "datos.csv.xlsx".
  return std::filesystem::path(text + (!text.empty() && text.back() == '.' ? "xlsx" : ".xlsx"));
}

void WizardController::create(const DestinationPicker& pickDestination, const WorkbookWriter& write,
                              std::function<void(const std::filesystem::path&)> onFinished) {
  if (attemptRunning_ || isCreating_) return;
  const std::optional<domain::StudyBlueprint> blueprint = model_.blueprint();
  if (!blueprint) return;
  // Validation errors are joined one per line into errorMessage_, and no panel opens.
  const auto errors = blueprint->validate();
  if (!errors.empty()) {
    std::string message;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) message += '\n';
      message += errors[i].description();
    }
    errorMessage_ = message;
    changed();
    return;
  }
  // Set before the picker runs, so a second press while the panel is open returns at the guard
  // above.
  attemptRunning_ = true;
  changed();
  // The blueprint is captured by value, so edits to the model while the panel is open don't change
  // what gets written.
  pickDestination(suggestedFileName(model_.name), [this, blueprint = *blueprint, write, onFinished = std::move(onFinished)](
                                   std::optional<std::filesystem::path> destination) {
    // A cancelled panel only ends the attempt. Any earlier errorMessage_ is left as it was.
    if (!destination) {
      attemptRunning_ = false;
      changed();
      return;
    }
    const std::filesystem::path chosen = *destination;
    destination = workbookPath(chosen);
    // The panel asked before replacing the file it was given, never the one with ".xlsx" added.
    std::error_code ignored;
    // With an error_code, exists reports false when it fails, so the write goes ahead. The check
    // applies only when ".xlsx" was added.
    if (*destination != chosen && std::filesystem::exists(*destination, ignored)) {
      attemptRunning_ = false;
      errorMessage_ = "Ya existe un archivo llamado " + destination->filename().string() +
                      " en esa carpeta. Elige otro nombre para no reemplazarlo.";
      changed();
      return;
    }
    isCreating_ = true;
    errorMessage_.reset();
    changed();
    write(blueprint, *destination, [this, destination = *destination, onFinished](std::optional<std::string> error) {
      // Both flags are cleared before reporting, so a failed write can be retried straight away.
      isCreating_ = false;
      attemptRunning_ = false;
      if (error) {
        errorMessage_ = *error;
        changed();
        return;
      }
      // The window is redrawn before onFinished gets the path.
      changed();
      if (onFinished) onFinished(destination);
    });
  });
}

}  // namespace sarvel::app
