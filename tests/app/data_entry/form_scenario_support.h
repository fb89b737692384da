#pragma once
// What the form scenarios stand on: a study window's document, autosave and session on
// virtual time, a shown host for the screen under test, and the editor of one row.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/data_entry/form_field_view.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/study_session.h"
#include "core/application/autosave_coordinator.h"
#include "core/application/study_document.h"
#include "core/kernel/scheduler.h"

namespace sarvel::app::testing {

// What a study window gives its editor panel: a document, an autosave on virtual time that
// is asked for 4 s after every change of the study that leaves it unsaved and dropped by one
// that does not (as the window does), and the session.
class StudyWindowStandIn {
 public:
  explicit StudyWindowStandIn(domain::Study study, bool hasFile = true)
      : document(std::move(study), clock),
        autosave(scheduler, clock),
        session(document, autosave,
                hasFile ? std::optional<std::filesystem::path>("/tmp/estudio.xlsx") : std::nullopt) {
    QObject::connect(&session, &StudySession::studyChanged, [this] {
      if (!document.isDirty()) return autosave.cancelPending();
      autosave.schedule(std::chrono::seconds(4), [this](application::AutosaveCoordinator::SaveCompletion done) {
        ++saves;
        const domain::Study written = document.study();
        savedStudies.push_back(written);
        // As the window does: what was written is what the document now calls saved.
        auto finish = [this, written, done = std::move(done)](std::exception_ptr error) {
          if (!error) document.markClean(written);
          done(error);
        };
        if (holdSaves) {
          heldSave = std::move(finish);  // the save runs until the test finishes it
          return;
        }
        finish(nullptr);
      });
    });
  }

  std::vector<std::string> undoLabels() const {
    std::vector<std::string> labels;
    for (const auto& change : document.undoStack()) labels.push_back(change.label);
    return labels;
  }

  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  application::StudyDocument document;
  application::AutosaveCoordinator autosave;
  StudySession session;
  int saves = 0;
  std::vector<domain::Study> savedStudies;  // the study each save wrote
  bool holdSaves = false;
  application::AutosaveCoordinator::SaveCompletion heldSave;
};

template <typename T>
T* editorOf(TimepointFormView& form, const char* variable) {
  FormFieldView* row = form.row(kernel::Text(variable));
  if (!row) return nullptr;
  if (auto* direct = qobject_cast<T*>(row->editor())) return direct;
  return row->editor()->findChild<T*>();
}

// A shown top-level host, so that focus and clicks behave as in a window.
struct Shown {
  explicit Shown(QWidget* w) : widget(w) {
    widget->resize(900, 700);
    widget->show();
    widget->activateWindow();
    QApplication::setActiveWindow(widget);
    QApplication::processEvents();  // pending layouts
  }
  ~Shown() { delete widget; }
  QWidget* widget;
};

}  // namespace sarvel::app::testing
