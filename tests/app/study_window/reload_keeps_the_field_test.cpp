// A reload from disk (another program's change) that leaves the dictionary and catalogs as
// they were must not take the keyboard away from the field the user is in: what they type
// next still reaches the study.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/data_entry/form_field_view.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/study_session.h"
#include "core/kernel/scheduler.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::app {
namespace {

using application::testing::number;
using application::testing::subject;
using application::testing::variable;

domain::Study basalStudy() {
  auto peso = variable("peso");
  peso.isBasalOnly = true;
  auto talla = variable("talla");
  talla.isBasalOnly = true;
  return application::testing::study({peso, talla}, {}, {subject("1"), subject("2")});
}

TEST(ReloadKeepsTheField, TypingAfterAReloadWithTheSameDictionaryReachesTheStudy) {
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler{clock};
  application::StudyDocument document(basalStudy(), clock);
  application::AutosaveCoordinator autosave(scheduler, clock);
  StudySession session(document, autosave, std::filesystem::path("/estudios/e.xlsx"));
  auto* form = new TimepointFormView(session, domain::RecordID("1"), domain::Timepoint::basal);
  form->resize(900, 700);
  form->show();
  form->activateWindow();
  QApplication::setActiveWindow(form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));

  auto* peso = qobject_cast<QLineEdit*>(form->row("peso")->editor());
  ASSERT_NE(peso, nullptr);
  peso->setFocus();
  ASSERT_TRUE(peso->hasFocus());

  // Another program set subject 2's value; the file is read again: new storage, same dictionary.
  const domain::Study current = document.study();
  document.replace(current.withDictionary(std::vector<domain::VariableDef>(current.dictionary()))
                       .withCatalogs(std::vector<domain::Catalog>(current.catalogs()))
                       .withSubjects({subject("1"), subject("2", {{kernel::Text("peso"), number(81)}})}));

  QTest::keyClicks(QApplication::focusWidget(), "72");
  EXPECT_EQ(document.observation("peso", domain::RecordID("1"), std::nullopt), number(72));
  EXPECT_EQ(document.observation("peso", domain::RecordID("2"), std::nullopt), number(81));
  delete form;
}

}  // namespace
}  // namespace sarvel::app
