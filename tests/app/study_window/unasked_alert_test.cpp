// The workbook changes on disk while the researcher types a word into a subject's field: the
// alert that rises takes none of the keys that follow right after it (the rest of the word, a
// Space, a Return), so nothing is answered unseen; what was typed before it stays in the field
// and in the study. Once the keyboard has been quiet, Return answers "Seguir editando", the
// word typed and the other program's change both reach the workbook, and the keyboard is back
// in the field. The real study window and its real, window-modal alert.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "app/data_entry/form_field_view.h"
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/alert_key_guard.h"
#include "app/platform/unasked_alert_keys.h"
#include "app/study_window/editor_panel.h"
#include "core/kernel/clock.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/study_window/real_study_window.h"

namespace sarvel::app {
namespace {

using domain::ObservationValue;
using domain::RecordID;
using kernel::Text;
using namespace std::chrono_literals;

class UnaskedAlertTest : public testing::RealStudyWindow {
 protected:
  void SetUp() override {
    RealStudyWindow::SetUp();
    DialogService::setCurrent(nullptr);  // the real alert, which blocks its window
    UnaskedAlertKeys::install();
    UnaskedAlertKeys::setClock(&clock);
    open(testing::formStudy());
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(-1);
    }
    UnaskedAlertKeys::setClock(nullptr);
    RealStudyWindow::TearDown();
  }

  // The keys go wherever the keyboard is, as a typist's do.
  static void type(const QString& text) {
    for (const QChar c : text) {
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr);
      QTest::keyClicks(target, QString(c));
    }
  }
  static void press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
    QCoreApplication::processEvents();
  }
  ObservationValue stored(const domain::Study& study, const char* subject, const char* variable) const {
    const auto position = study.subjects().indexOf(RecordID(Text(subject)));
    if (!position) return ObservationValue();
    const ObservationValue* value = study.subjects()[*position].observation(Text(variable), std::nullopt);
    return value ? *value : ObservationValue();
  }

  kernel::ManualClock clock;
};

TEST_F(UnaskedAlertTest, KeysRightAfterItRisesAnswerNothingAndTheTypedWordStays) {
  view->session().pushSubject(RecordID(Text("P001")));
  settle();
  auto* detail = qobject_cast<PatientDetailView*>(view->editor()->stackedDetail());
  ASSERT_NE(detail, nullptr);
  auto* field = qobject_cast<QPlainTextEdit*>(detail->form()->row(Text("extra"))->editor());
  ASSERT_NE(field, nullptr);
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

  type(QStringLiteral("soak"));
  // Another program writes the workbook meanwhile; the poll finds it, mid-word.
  env->rewrite(document->savedSnapshot().withSubjects(
      {testing::subject("P001"),
       testing::subject("RB10", {{Text("peso"), ObservationValue::numeric(77)}}),
       testing::subject("rb2"), testing::subject("P2")}));
  view->lifecycle().pollOnce();
  QPointer<QMessageBox> alert;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return alert && alert->isActiveWindow() && alert->isAncestorOf(QApplication::focusWidget());
  }));
  EXPECT_EQ(alert->text(), QStringLiteral("El workbook cambió en disco"));

  // The rest of the word, a Space and a Return, as fast as a typist goes on.
  for (const QChar c : QStringLiteral(" 15011")) {
    clock.advance(120ms);
    type(QString(c));
  }
  clock.advance(120ms);
  press(Qt::Key_Space);
  clock.advance(120ms);
  press(Qt::Key_Return);
  EXPECT_TRUE(alert && alert->isVisible()) << "nothing was answered unseen";
  EXPECT_TRUE(view->lifecycle().showsExternalChangeAlert());
  EXPECT_EQ(field->toPlainText(), QStringLiteral("soak")) << "what was typed before it stays";
  EXPECT_EQ(stored(document->study(), "P001", "extra"), ObservationValue::text("soak"));

  // The keyboard quiet for a moment: the alert takes Return, "Seguir editando".
  clock.advance(AlertKeyGuard::kQuiet);
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return alert.isNull() || !alert->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !env->saved.empty() && !document->isDirty(); }));
  EXPECT_EQ(stored(env->saved.back(), "P001", "extra"), ObservationValue::text("soak")) << "the word as typed";
  EXPECT_EQ(stored(env->saved.back(), "RB10", "peso"), ObservationValue::numeric(77)) << "the other program's";

  // The keyboard is back in the field, which goes on from where the word stopped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
  type(QStringLiteral(" x"));
  EXPECT_EQ(field->toPlainText(), QStringLiteral("soak x"));
  EXPECT_EQ(stored(document->study(), "P001", "extra"), ObservationValue::text("soak x"));
}

}  // namespace
}  // namespace sarvel::app
