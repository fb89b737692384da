// The reason of a failed save reaches the subject detail screen, one hover away.
#include <gtest/gtest.h>

#include <QToolButton>
#include <stdexcept>

#include "app/data_entry/patient_detail_view.h"
#include "app/platform/study_session.h"
#include "core/kernel/scheduler.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::app {
namespace {

// Calls AutosaveCoordinator directly with a failing completion and then a succeeding one, and
// reads the save button of the detail view after each.
TEST(SaveFailureTooltip, TheSubjectDetailSaveLabelCarriesTheFailuresMessage) {
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  application::StudyDocument document(
      application::testing::study({application::testing::variable("peso")}, {}, {application::testing::subject("1")}),
      clock);
  application::AutosaveCoordinator autosave(scheduler, clock);
  StudySession session(document, autosave, std::filesystem::path("/estudios/e.xlsx"));
  PatientDetailView view(session, domain::RecordID("1"));
  auto* save = view.findChild<QToolButton*>(QStringLiteral("save"));
  ASSERT_NE(save, nullptr);

  const std::string reason = "El workbook e.xlsx es de solo lectura; no se ha guardado nada.";
  // A completion that throws counts as a failed save: the button shows the error text and takes
  // the exception's message as its tooltip.
  autosave.saveNow([&](application::AutosaveCoordinator::SaveCompletion) { throw std::runtime_error(reason); });
  EXPECT_EQ(save->text(), "Error al guardar");
  EXPECT_EQ(save->toolTip(), QString::fromStdString(reason));

  // Calling done with nullptr reports success, which restores both the label and the tooltip's
  // shortcut hint.
  autosave.saveNow([](application::AutosaveCoordinator::SaveCompletion done) { done(nullptr); });
  EXPECT_EQ(save->text(), "Guardado");
  EXPECT_EQ(save->toolTip(), "Guardar (Ctrl+S)");
}

}  // namespace
}  // namespace sarvel::app
