#pragma once
// The decisions of the subject detail screen: its subtitle and what its save button shows and
// allows for the autosave status.
#include <QString>
#include <optional>
#include <vector>

#include "core/application/autosave_coordinator.h"
#include "core/domain/study.h"
#include "core/domain/subject.h"

namespace sarvel::app {

class PatientDetailRules {
 public:
  // "14 observaciones · 8 timepoints": filled values (missing codes count) over the baseline
  // observations and every visit of `subject`, and the study's timepoints. The record id is no
  // observation: a dictionary that lists the "record_id" column as a variable reads each
  // subject's record id into it, and that value is not counted.
  static QString subtitle(const domain::Study& study, const domain::Subject& subject);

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
