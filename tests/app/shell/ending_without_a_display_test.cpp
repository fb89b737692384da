// The X server goes away under the application. The watch sees the broken connection in the
// event loop's turn before any other source runs (Qt's own X source would end the process
// there), and the end that follows saves what every window holds without the event loop turning
// again: by the time it ends the process, the workbook holds the edits, both sides of an outside
// change included. Real document windows over real workbooks.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/shell/display_loss_watch.h"
#include "tests/app/shell/study_windows_fixture.h"

namespace sarvel::app {
namespace {

using domain::ObservationValue;
using domain::RecordID;
using kernel::Text;

TEST(DisplayLossWatch, ABrokenConnectionIsSeenBeforeAnythingElseInThatTurn) {
  bool broken = false;
  std::vector<std::string> order;
  {
    DisplayLossWatch watch([&] { return broken; }, [&] { order.push_back("lost"); });
    ASSERT_TRUE(watch.isWatching()) << "the event loop runs on GLib";
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.empty()) << "nothing while the connection holds";

    // A queued call is ready in the same turn, as the platform's own X events would be.
    broken = true;
    QObject context;
    QTimer::singleShot(0, &context, [&] { order.push_back("queued"); });
    QCoreApplication::processEvents();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "lost");
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"lost", "queued"})) << "told once";
  }
  // Gone with its watch.
  order.clear();
  QCoreApplication::processEvents();
  EXPECT_TRUE(order.empty());
}

class EndingWithoutADisplay : public testing::StudyWindowsTest {
 protected:
  EndingWithoutADisplay() : StudyWindowsTest("sarvel-no-display") {}
  void SetUp() override {
    StudyWindowsTest::SetUp();
    DialogService::setCurrent(nullptr);  // the real alert
  }
};

TEST_F(EndingWithoutADisplay, TheEditsAreInTheWorkbookWhenTheProcessEnds) {
  int run = 0;
  for (const bool alertStanding : {false, true}) {
    SCOPED_TRACE(alertStanding ? "with the external-change alert standing" : "an edit not yet saved");
    startDelegate();
    std::vector<int> ended;
    delegate->exitWithoutDisplay = [&](int code) { ended.push_back(code); };
    const std::filesystem::path workbook = freshWorkbook("case" + std::to_string(++run));
    QPointer<DocumentWindow> window;
    StudyView* study = open(workbook, window);
    ASSERT_NE(study, nullptr);
    study->document().setObservation(ObservationValue::numeric(123), Text("peso"), RecordID(Text("P001")),
                                     std::nullopt);
    if (alertStanding) {
      application::StudyDocument theirs(storage::XLSXRepository::loadStudySync(workbook));
      theirs.setObservation(ObservationValue::numeric(77), Text("peso"), RecordID(Text("RB10")), std::nullopt);
      storage::XLSXRepository().saveStudy(theirs.study(), workbook);
      study->lifecycle().pollOnce();
      ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
    }

    // No turn of the event loop between the end and the look at the workbook.
    delegate->endWithoutDisplay();
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(exits.empty()) << "not through the event loop";
    EXPECT_EQ(testing::storedWeight(workbook, "P001"), ObservationValue::numeric(123)) << "the window's edit";
    if (alertStanding) {
      EXPECT_EQ(testing::storedWeight(workbook, "RB10"), ObservationValue::numeric(77)) << "the other program's";
    }
    for (QWidget* open : DocumentController::shared().windows()) delete open;
    QCoreApplication::processEvents();
    delegate.reset();
  }
}

}  // namespace
}  // namespace sarvel::app
