#pragma once
// The create-study wizard's rules without a window: the step shown, what each footer button
// shows and enables, the header's counter and badges, the file name the save panel proposes,
// and the create flow (validate, ask for a destination, write, report). The panel and the
// writer are handed in, so the flow runs the same under a test as in the window.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/design/wizard_model.h"

namespace sarvel::app {

enum class WizardStep { name = 0, template_ = 1, review = 2 };

class WizardController {
 public:
  enum class BadgeState { done, current, upcoming };

  // Shows the save panel proposing `suggestedName`; `done` gets the confirmed location or none.
  using DestinationPicker =
      std::function<void(const std::string& suggestedName, std::function<void(std::optional<std::filesystem::path>)> done)>;
  // Writes the workbook; `done` gets none on success, else the failure's message.
  using WorkbookWriter = std::function<void(const domain::StudyBlueprint& blueprint, const std::filesystem::path& at,
                                            std::function<void(std::optional<std::string> error)> done)>;

  WizardModel& model() { return model_; }
  const WizardModel& model() const { return model_; }
  WizardStep step() const { return step_; }
  bool isCreating() const { return isCreating_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  // Called after every change the flow makes by itself (the window redraws).
  std::function<void()> onChanged;

  bool canAdvance() const;
  bool cancelEnabled() const { return !isCreating_; }
  bool backShown() const { return step_ != WizardStep::name; }
  bool backEnabled() const { return !isCreating_; }
  bool nextShown() const { return step_ != WizardStep::review; }
  bool nextEnabled() const { return canAdvance(); }
  bool createShown() const { return step_ == WizardStep::review; }
  // By its own rule only (a name, a template, no write running), also while the save panel is
  // open; a press then opens no second panel (see create).
  bool createEnabled() const;
  std::string createTitle() const { return isCreating_ ? "Creando…" : "Crear .xlsx"; }

  void goNext();
  void goBack();

  std::string stepCounter() const;  // "Paso 2 de 3"
  BadgeState badgeState(WizardStep step) const;
  static std::string badgeTitle(WizardStep step);

  // The name trimmed, every "/" made "-", "estudio_sarvel" when nothing is left, then ".xlsx".
  static std::string suggestedFileName(const std::string& studyName);

  // The location a workbook is written to: `chosen` when it ends in ".xlsx" (any letter case),
  // else `chosen` with ".xlsx" added, so a name typed without the extension still makes a
  // workbook that opens as one.
  static std::filesystem::path workbookPath(const std::filesystem::path& chosen);

  // The create flow. `onFinished` gets the location chosen in the panel once the workbook is
  // written there. Failures end in errorMessage. While an attempt waits for its panel or its
  // write, another does nothing: one panel, one write.
  void create(const DestinationPicker& pickDestination, const WorkbookWriter& write,
              std::function<void(const std::filesystem::path&)> onFinished);

 private:
  void changed() {
    if (onChanged) onChanged();
  }

  WizardModel model_;
  WizardStep step_ = WizardStep::name;
  bool isCreating_ = false;
  bool attemptRunning_ = false;
  std::optional<std::string> errorMessage_;
};

}  // namespace sarvel::app
