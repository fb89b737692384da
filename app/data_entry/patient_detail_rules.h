#pragma once
// The decisions of the subject detail screen: its subtitle and what its save button shows and
// allows for the autosave status.
#include <QString>

#include "core/application/autosave_coordinator.h"
#include "core/domain/subject.h"

namespace sarvel::app {

class PatientDetailRules {
 public:
  // "14 observaciones · 8 timepoints": filled values (missing codes count) over the baseline
  // observations and every visit.
  static QString subtitle(const domain::Subject& subject, std::size_t timepoints);

  enum class SaveTone { plain, success, failure };
  struct SaveLabel {
    QString text;
    QString symbol;          // freedesktop icon name; empty while saving (a spinner shows)
    bool busy = false;       // the small progress indicator of a running save
    bool pendingDot = false; // the orange dot before the label
    SaveTone tone = SaveTone::plain;
  };
  static SaveLabel saveLabel(const application::AutosaveCoordinator::Status& status, bool isDirty);
  // A document without a file cannot be saved; nor can one while its save runs.
  static bool saveEnabled(bool hasFile, const application::AutosaveCoordinator::Status& status);
};

}  // namespace sarvel::app
