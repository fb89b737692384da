// Every end of the application or of a window, with an alert or a sheet standing over the
// window: SIGTERM, SIGHUP, Ctrl+Q and the window manager's close request each end within the
// bound they keep without one. What stands is answered the safe way: the external-change
// alert as "Seguir editando" (the other program's change and the window's edit both reach the
// workbook), the catalog editor cancelled as its "Cancelar" does. No second alert opens over
// the first. Real document windows over real workbooks, with the real, window-modal dialogs.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <qpa/qwindowsysteminterface.h>

#include "app/design/catalog_editor_sheet.h"
#include "app/design/catalogs_view.h"
#include "app/platform/app_settings.h"
#include "app/platform/close_request_relay.h"
#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/platform/screen_registry.h"
#include "app/shell/app_delegate.h"
#include "app/shell/document_window.h"
#include "app/shell/termination_signals.h"
#include "app/study_window/sidebar_panel.h"
#include "app/study_window/study_view.h"
#include "core/application/study_document.h"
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

enum class Standing { externalChange, catalogEditor };
enum class Way { sigterm, sighup, quit, closeRequest };

const char* nameOf(Standing standing) {
  return standing == Standing::externalChange ? "the external-change alert" : "the catalog editor with a draft";
}
const char* nameOf(Way way) {
  switch (way) {
    case Way::sigterm: return "SIGTERM";
    case Way::sighup: return "SIGHUP";
    case Way::quit: return "Ctrl+Q";
    case Way::closeRequest: return "the window manager's close request";
  }
  return "";
}

// Notes the title of every alert that comes on screen, and how many stood at once at most.
class AlertWatch final : public QObject {
 public:
  AlertWatch() { qApp->installEventFilter(this); }
  ~AlertWatch() override { qApp->removeEventFilter(this); }
  QStringList titles;
  int mostAtOnce = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        titles << box->text();
        int standing = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++standing;
        }
        mostAtOnce = std::max(mostAtOnce, standing);
      }
    }
    return false;
  }
};

class EndingWithAQuestionStanding : public testing::StudyWindowsTest {
 protected:
  EndingWithAQuestionStanding() : StudyWindowsTest("sarvel-ending") {}
  void SetUp() override {
    StudyWindowsTest::SetUp();
    DialogService::setCurrent(nullptr);  // the real dialogs: they block their window
    CloseRequestRelay::install();
  }
};

TEST_F(EndingWithAQuestionStanding, EveryEndAnswersItTheSafeWayAndKeepsBothSides) {
  int run = 0;
  for (const Standing standing : {Standing::externalChange, Standing::catalogEditor}) {
    for (const Way way : {Way::sigterm, Way::sighup, Way::quit, Way::closeRequest}) {
      SCOPED_TRACE(std::string(nameOf(way)) + " with " + nameOf(standing));
      startDelegate();
      const std::filesystem::path workbook = freshWorkbook("case" + std::to_string(++run));
      QPointer<DocumentWindow> window;
      StudyView* study = open(workbook, window);
      ASSERT_NE(study, nullptr);
      AlertWatch alerts;

      // An edit the autosave has not written yet.
      study->document().setObservation(ObservationValue::numeric(123), Text("peso"), RecordID(Text("P001")),
                                       std::nullopt);
      QPointer<QWidget> question;
      if (standing == Standing::externalChange) {
        // Another program writes the workbook meanwhile, as the command-line tool does.
        application::StudyDocument theirs(storage::XLSXRepository::loadStudySync(workbook));
        theirs.setObservation(ObservationValue::numeric(77), Text("peso"), RecordID(Text("RB10")), std::nullopt);
        storage::XLSXRepository().saveStudy(theirs.study(), workbook);
        study->lifecycle().pollOnce();
        ASSERT_TRUE(QTest::qWaitFor([&] {
          question = QApplication::activeModalWidget();
          return question && qobject_cast<QMessageBox*>(question.data());
        }));
      } else {
        QListWidget* list = study->sidebar()->list();
        const auto items = list->findItems(QString::fromUtf8("Catálogos"), Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
        CatalogsView* catalogs = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (catalogs = study->findChild<CatalogsView*>()) != nullptr; }));
        QTest::mouseClick(catalogs->findChild<QPushButton*>(QStringLiteral("addButton")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return catalogs->editorSheet() && catalogs->editorSheet()->isVisible(); }));
        question = catalogs->editorSheet();
        QTest::keyClicks(question->findChild<QLineEdit*>(QStringLiteral("catalogName")), QStringLiteral("ESCALA"));
      }
      ASSERT_TRUE(question->isModal());

      switch (way) {
        case Way::sigterm: ASSERT_EQ(::raise(SIGTERM), 0); break;
        case Way::sighup: ASSERT_EQ(::raise(SIGHUP), 0); break;
        case Way::quit: delegate->quit(); break;  // what Ctrl+Q and Archivo ▸ Salir run
        case Way::closeRequest:
          // As the platform hands it over: queued, then dropped by Qt for a blocked window.
          QWindowSystemInterface::handleCloseEvent(window->windowHandle());
          break;
      }
      if (way == Way::closeRequest) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 15000));
      } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 15000));
        EXPECT_EQ(exits, std::vector<int>{0});
      }
      EXPECT_TRUE(question.isNull() || !question->isVisible()) << "answered, not left standing";
      EXPECT_EQ(alerts.mostAtOnce, standing == Standing::externalChange ? 1 : 0);
      EXPECT_FALSE(alerts.titles.contains(QStringLiteral("No se pudieron guardar los cambios")))
          << alerts.titles.join(QStringLiteral(" | ")).toStdString();
      for (QWidget* open : DocumentController::shared().windows()) delete open;
      QCoreApplication::processEvents();
      EXPECT_EQ(testing::storedWeight(workbook, "P001"), ObservationValue::numeric(123)) << "the window's edit";
      if (standing == Standing::externalChange) {
        EXPECT_EQ(testing::storedWeight(workbook, "RB10"), ObservationValue::numeric(77)) << "the other program's";
      }
      const domain::Study stored = storage::XLSXRepository::loadStudySync(workbook);
      EXPECT_EQ(stored.catalogs().size(), 1u) << "a draft nobody saved is not written";
      delegate.reset();
    }
  }
}

}  // namespace
}  // namespace sarvel::app
