// A file name that holds controls of bidirectional text ("informe_exe.xlsx.xlsx" where they
// act) shows them escaped wherever the application names the file: the alert of a file that
// could not be opened, the window's title, its failure message and the recent list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/platform/dialog_service.h"
#include "app/platform/document_controller.h"
#include "app/shell/document_window.h"
#include "app/shell/welcome_controls.h"
#include "app/shell/welcome_view.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {

// With a right-to-left mark, which acts on what surrounds it without being seen.
const QString kName = QString::fromUtf8("informe_\u202Exslx.exe\u202C\u200F.xlsx");
const QString kShownName = QStringLiteral("informe_\\u202exslx.exe\\u202c\\u200f.xlsx");
const QRegularExpression kRawControl(QStringLiteral("[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]"));

class StoredFileNames : public ::testing::Test {
 protected:
  void SetUp() override { DialogService::setCurrent(&dialogs); }
  void TearDown() override { DialogService::setCurrent(nullptr); }

  QTemporaryDir dir;
  ScriptedDialogService dialogs;
};

TEST_F(StoredFileNames, TheOpenFailureAlertNamesTheFileEscaped) {
  // A folder under a workbook's name does not read as one.
  ASSERT_TRUE(QDir(dir.path()).mkdir(kName));
  dialogs.alertAnswers.push_back(0);
  EXPECT_EQ(DocumentController::shared().openDocument(dir.filePath(kName)), nullptr);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts[0].title,
            QStringLiteral("No se pudo abrir el archivo «") + kShownName + QStringLiteral("» porque no tiene el formato correcto."));
}

TEST_F(StoredFileNames, TheWindowTitleAndTheFailedLoadNameTheFileEscaped) {
  DocumentWindow window(XLSXDocument(std::string("no es un workbook")),
                        std::filesystem::path(dir.filePath(kName).toStdString()), DocumentWindow::workbookLoader());
  EXPECT_EQ(window.windowTitle(), kShownName + QStringLiteral("[*]"));
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.state() == DocumentWindow::State::failed; }, 10000));
  EXPECT_TRUE(window.failureMessage().contains(kShownName)) << window.failureMessage().toStdString();
  EXPECT_FALSE(window.failureMessage().contains(kRawControl));
}

TEST_F(StoredFileNames, TheRecentListShowsTheNameAndFolderEscaped) {
  const QString folder = QString::fromUtf8("/srv/\u2067c\u2069");
  WelcomeView view([](const WelcomeAction&) {}, [] {});
  view.setRecentSource([&] { return QStringList{folder + QLatin1Char('/') + kName}; });
  view.show();
  ASSERT_EQ(view.recentRows().size(), 1);
  RecentRow* row = view.recentRows().front();
  QStringList painted;
  for (const testing::PaintRecord::Text& text : testing::PaintRecorder::of(row).texts) painted << text.text;
  // The name, and the folder cut in its middle to the row's width.
  ASSERT_EQ(painted.size(), 2) << painted.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(painted[0].startsWith(QStringLiteral("informe_\\u202exslx.exe"))) << painted[0].toStdString();
  EXPECT_TRUE(painted[1].startsWith(QStringLiteral("/srv/\\u2067c"))) << painted[1].toStdString();
  EXPECT_TRUE(painted[1].endsWith(QStringLiteral("\\u200f.xlsx"))) << painted[1].toStdString();
  EXPECT_FALSE(painted.join(QString()).contains(kRawControl));
  EXPECT_FALSE(row->toolTip().contains(kRawControl));
  // The row still opens the file itself.
  EXPECT_EQ(row->path(), folder + QLatin1Char('/') + kName);
}

}  // namespace
}  // namespace sarvel::app
