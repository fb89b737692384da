#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/subject_list_view.h"
#include "app/platform/screen_registry.h"

namespace sarvel::app {

// Each screen family adds its factory here as it lands.
void registerScreens() {
  auto& factories = ScreenFactories::shared();
  factories.subjectList = [](StudySession& session, QWidget* parent) -> QWidget* {
    return new SubjectListView(session, parent);
  };
  factories.patientDetail = [](StudySession& session, const domain::RecordID& subject, QWidget* parent) -> QWidget* {
    return new PatientDetailView(session, subject, parent);
  };
}

}  // namespace sarvel::app
