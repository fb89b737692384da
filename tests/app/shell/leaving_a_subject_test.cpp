// Leaving a subject's screen while its date field holds a day typed and not stored (a day not
// yet whole, or one refused with Return), a moment after another field was edited: every way
// out, "‹ Sujetos", a sidebar entry, Ctrl+W, the window manager's close request, Ctrl+Q, SIGTERM
// and SIGHUP, keeps the application up (Ctrl+Q and the signals end it with status 0) and the
// edit reaches the workbook. Real document windows over real workbooks, as the application
// opens them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <qpa/qwindowsysteminterface.h>

#include "app/data_entry/date_field_editor.h"
#include "app/data_entry/form_field_view.h"
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/app_settings.h"
#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/platform/screen_registry.h"
#include "app/shell/app_delegate.h"
#include "app/shell/document_window.h"
#include "app/shell/termination_signals.h"
#include "app/study_window/editor_panel.h"
#include "app/study_window/sidebar_panel.h"
#include "app/study_window/study_view.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/shell/study_windows_fixture.h"

namespace sarvel::app {
namespace {

using domain::ObservationValue;
using domain::RecordID;
using kernel::Text;

const RecordID kP001(Text("P001"));

enum class Way { back, sidebar, closeWindow, closeRequest, quit, sigterm, sighup };
enum class TypedDay { notWhole, refused };

const char* nameOf(Way way) {
  switch (way) {
    case Way::back: return "‹ Sujetos";
    case Way::sidebar: return "a sidebar entry";
    case Way::closeWindow: return "Ctrl+W";
    case Way::closeRequest: return "the window manager's close request";
    case Way::quit: return "Ctrl+Q";
    case Way::sigterm: return "SIGTERM";
    case Way::sighup: return "SIGHUP";
  }
  return "";
}

class LeavingASubject : public testing::StudyWindowsTest {
 protected:
  LeavingASubject() : StudyWindowsTest("sarvel-leaving") {}
  void SetUp() override {
    StudyWindowsTest::SetUp();
    DialogService::setCurrent(&dialogs);
  }

  // P001's screen in `study`, once shown; none when it does not come up.
  static PatientDetailView* showP001(StudyView* study) {
    study->session().pushSubject(kP001);
    auto* detail = qobject_cast<PatientDetailView*>(study->editor()->stackedDetail());
    if (!detail || !QTest::qWaitFor([&] { return detail->isVisible(); })) return nullptr;
    return detail;
  }

  // "2020-1", a day not yet whole, typed into the date field of `detail`; returns the field, or
  // none when it does not take the keyboard.
  static QLineEdit* beginDay(PatientDetailView* detail) {
    auto* date = qobject_cast<DateFieldEditor*>(detail->form()->row(Text("fecha"))->editor());
    if (!date) return nullptr;
    QLineEdit* day = date->textField();
    day->setFocus();
    if (!QTest::qWaitFor([&] { return day->hasFocus(); })) return nullptr;
    QTest::keyClicks(day, QStringLiteral("2020-1"));
    return day;
  }

  ScriptedDialogService dialogs;
};

TEST_F(LeavingASubject, EveryWayOutKeepsTheApplicationAndTheEditMadeJustBefore) {
  int run = 0;
  for (const Way way :
       {Way::back, Way::sidebar, Way::closeWindow, Way::closeRequest, Way::quit, Way::sigterm, Way::sighup}) {
    for (const TypedDay typed : {TypedDay::notWhole, TypedDay::refused}) {
      SCOPED_TRACE(std::string(nameOf(way)) + (typed == TypedDay::notWhole ? ", a day not yet whole" : ", a refused day"));
      startDelegate();
      const std::filesystem::path workbook = freshWorkbook("case" + std::to_string(++run));
      QPointer<DocumentWindow> window;
      StudyView* study = open(workbook, window);
      ASSERT_NE(study, nullptr);
      QPointer<PatientDetailView> detail = showP001(study);
      ASSERT_TRUE(detail);

      // 123 typed into the weight, then a day begun in the date field.
      auto* weight = qobject_cast<QLineEdit*>(detail->form()->row(Text("peso"))->editor());
      ASSERT_NE(weight, nullptr);
      weight->setFocus();
      ASSERT_TRUE(QTest::qWaitFor([&] { return weight->hasFocus(); }));
      QTest::keyClicks(weight, QStringLiteral("123"));
      QLineEdit* day = beginDay(detail);
      ASSERT_NE(day, nullptr);
      if (typed == TypedDay::refused) QTest::keyClick(day, Qt::Key_Return);
      ASSERT_TRUE(study->session().hasUnstoredInput());

      switch (way) {
        case Way::back: QTest::mouseClick(detail->findChild<QToolButton*>(QStringLiteral("back")), Qt::LeftButton); break;
        case Way::sidebar: {
          QListWidget* list = study->sidebar()->list();
          const auto items = list->findItems(QStringLiteral("Diccionario"), Qt::MatchExactly);
          ASSERT_FALSE(items.isEmpty());
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
          break;
        }
        case Way::closeWindow: QTest::keyClick(day, Qt::Key_W, Qt::ControlModifier); break;
        case Way::closeRequest: QWindowSystemInterface::handleCloseEvent(window->windowHandle()); break;
        case Way::quit: QTest::keyClick(day, Qt::Key_Q, Qt::ControlModifier); break;
        case Way::sigterm: ASSERT_EQ(::raise(SIGTERM), 0); break;
        case Way::sighup: ASSERT_EQ(::raise(SIGHUP), 0); break;
      }

      if (way == Way::back || way == Way::sidebar) {
        // The subject's screen is gone, the window stays, and nothing typed is held any more:
        // the weight is saved by the autosave as after any other edit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return detail.isNull(); }));
        ASSERT_TRUE(window);
        EXPECT_TRUE(study->session().navigationPath().empty());
        EXPECT_FALSE(study->session().hasUnstoredInput());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !study->document().isDirty(); }, 15000));
        EXPECT_TRUE(window->isVisible());
      } else if (way == Way::closeWindow || way == Way::closeRequest) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 15000));
      } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 15000));
        EXPECT_EQ(exits, std::vector<int>{0});
      }
      // The windows left go as the application takes them down once its event loop has ended.
      for (QWidget* open : DocumentController::shared().windows()) delete open;
      QCoreApplication::processEvents();
      EXPECT_EQ(testing::storedWeight(workbook, "P001"), ObservationValue::numeric(123));
      delegate.reset();
    }
  }
}

// The title's "*" says what the status bar says: a day typed into a field and not stored yet is
// unsaved, while it is being typed and once refused with Return, until it is taken back.
TEST_F(LeavingASubject, TheTitleKeepsItsMarkWhileAFieldHoldsADayItHasNotStored) {
  const std::filesystem::path workbook = freshWorkbook("marked");
  QPointer<DocumentWindow> window;
  StudyView* study = open(workbook, window);
  ASSERT_NE(study, nullptr);
  QPointer<PatientDetailView> detail = showP001(study);
  ASSERT_TRUE(detail);
  ASSERT_FALSE(study->document().isDirty());
  EXPECT_FALSE(window->isWindowModified());

  QLineEdit* day = beginDay(detail);
  ASSERT_NE(day, nullptr);
  ASSERT_TRUE(study->session().hasUnstoredInput());
  EXPECT_TRUE(window->isWindowModified()) << "a day being typed";
  QTest::keyClick(day, Qt::Key_Return);
  ASSERT_TRUE(study->session().hasUnstoredInput());
  EXPECT_TRUE(window->isWindowModified()) << "a refused day";
  QTest::keyClick(day, Qt::Key_Escape);
  ASSERT_FALSE(study->session().hasUnstoredInput());
  EXPECT_FALSE(study->document().isDirty());
  EXPECT_FALSE(window->isWindowModified()) << "the day taken back";
}

}  // namespace
}  // namespace sarvel::app
