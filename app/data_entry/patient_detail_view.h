#pragma once
// The screen of one subject: a header with the way back, the record id and its counts, the
// REDCap export and a save button that mirrors the autosave status; a segmented picker of the
// study's timepoints; the form of the picked timepoint; and the compliance footer in the
// user's legal-text language. A subject no longer in the study shows a placeholder (the
// header's actions stay), and shows again when a reload brings it back. Focusing the screen
// puts the keyboard on the picker (Tab then goes through the fields); "‹ Sujetos", Alt+Left
// and Escape go back to the list. An undo or redo that changes a value of another timepoint or
// subject brings the screen there, with the keyboard on the field it changed.
#include <QWidget>
#include <optional>

#include "app/platform/edited_place.h"
#include "core/domain/record_id.h"
#include "core/domain/study.h"
#include "core/domain/timepoint.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace sarvel::app {

class ElidedLabel;
class SaveStatusButton;
class SegmentRowsLayout;
class StudySession;
class TimepointFormView;

class PatientDetailView : public QWidget {
  Q_OBJECT
 public:
  PatientDetailView(StudySession& session, domain::RecordID subject, QWidget* parent = nullptr);
  ~PatientDetailView() override;

  const domain::Timepoint& selectedTimepoint() const { return selectedTimepoint_; }
  void selectTimepoint(const domain::Timepoint& timepoint);
  // The form shown, null on the placeholder.
  TimepointFormView* form() const { return form_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  // Where an undo or redo acted, when this screen does not show it.
  void showPlace(const EditedPlace& place);
  void rebuildPicker(const std::vector<domain::Timepoint>& timepoints);
  // The picker's one stop of the Tab order: the picked segment, else the first.
  QAbstractButton* pickerEntry() const;
  void showForm();
  void refreshSaveButton();
  void refreshFooter();
  void applyTheme();

  StudySession& session_;
  domain::RecordID subject_;
  domain::Timepoint selectedTimepoint_ = domain::Timepoint::basal;
  std::optional<std::vector<domain::Timepoint>> pickerTimepoints_;
  // The field the keyboard goes to when the screen takes it, once (it opened where an undo acted).
  std::optional<kernel::Text> openingField_;

  ElidedLabel* title_ = nullptr;
  ElidedLabel* subtitle_ = nullptr;
  QToolButton* backButton_ = nullptr;
  QToolButton* exportButton_ = nullptr;
  SaveStatusButton* saveButton_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* subjectPage_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QWidget* pickerBar_ = nullptr;
  SegmentRowsLayout* pickerLayout_ = nullptr;
  QButtonGroup* picker_ = nullptr;
  QVBoxLayout* formHolder_ = nullptr;
  TimepointFormView* form_ = nullptr;
  QLabel* footer_ = nullptr;
  std::vector<QWidget*> dividers_;
};

}  // namespace sarvel::app
