// Names from a workbook that look like markup are shown as the text they are, on the real
// screens: labels in plain text, tooltips escaped.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include "app/platform/dialog_service.h"
#include "app/platform/plain_text.h"
#include "app/platform/screen_registry.h"
#include "app/platform/study_session.h"
#include "core/application/autosave_coordinator.h"
#include "core/application/study_document.h"
#include "core/kernel/clock.h"
#include "core/kernel/scheduler.h"

namespace sarvel::app {
namespace {

const QStringList kMarkupNames{QStringLiteral("<b>html</b>"), QStringLiteral("<i>CAT</i>"),
                               QStringLiteral("<u>S-01</u>"), QStringLiteral("<sup>2</sup>")};

bool showsMarkupName(const QString& text) {
  for (const QString& name : kMarkupNames) {
    if (text.contains(name)) return true;
  }
  return false;
}

// Every label in `screen` that shows one of the names draws it as plain text, and no tooltip
// hands it to Qt as markup. Returns how many labels showed a name.
int expectNamesShownAsText(QWidget* screen) {
  int shown = 0;
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    if (!showsMarkupName(label->text())) continue;
    ++shown;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->metaObject()->className() << " in " << label->parentWidget()->metaObject()->className() << " " << label->objectName().toStdString() << ": "
                                                  << label->text().toStdString();
  }
  for (QWidget* widget : screen->findChildren<QWidget*>()) {
    const QString tip = widget->toolTip();
    EXPECT_FALSE(showsMarkupName(tip) && Qt::mightBeRichText(tip)) << tip.toStdString();
  }
  return shown;
}

class NamesAsText : public ::testing::Test {
 protected:
  void SetUp() override {
    registerScreens();
    DialogService::setCurrent(&dialogs);
    domain::VariableDef variable;
    variable.variableName = kernel::Text("<b>html</b>");
    variable.domain = kernel::Text("<i>Dominio</i>");
    variable.fieldLabel = kernel::Text("<b>html</b>");
    variable.fieldType = domain::FieldType::dropdown;
    variable.choicesCatalog = kernel::Text("<i>CAT</i>");
    variable.unit = kernel::Text("<sup>2</sup>");
    variable.fieldNote = kernel::Text("<b>html</b> nota");
    variable.isBasalOnly = true;
    domain::Subject subject(domain::RecordID(kernel::Text("<u>S-01</u>")), {}, {});
    document = std::make_unique<application::StudyDocument>(
        domain::Study(kernel::Uuid::random(), "Estudio", {variable},
                      {domain::Catalog{kernel::Text("<i>CAT</i>"), {kernel::Text("<b>sí</b>")}}},
                      domain::Timepoint::standard(), {subject}));
    autosave = std::make_unique<application::AutosaveCoordinator>(scheduler, clock);
    session = std::make_unique<StudySession>(*document, *autosave, std::nullopt);
  }
  void TearDown() override { DialogService::setCurrent(nullptr); }

  ScriptedDialogService dialogs;
  kernel::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1741943100))};
  kernel::ManualScheduler scheduler{clock};
  std::unique_ptr<application::StudyDocument> document;
  std::unique_ptr<application::AutosaveCoordinator> autosave;
  std::unique_ptr<StudySession> session;
};

TEST_F(NamesAsText, CatalogListAndDetailHeader) {
  std::unique_ptr<QWidget> screen(ScreenFactories::shared().catalogs(*session, nullptr));
  screen->resize(1000, 700);
  screen->show();
  auto* list = screen->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->count(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  // The row of the list and the detail header both name the catalog.
  EXPECT_GE(expectNamesShownAsText(screen.get()), 2);
}

TEST_F(NamesAsText, DictionaryAndSubjectForm) {
  std::unique_ptr<QWidget> dictionary(ScreenFactories::shared().dictionary(*session, nullptr));
  dictionary->show();
  expectNamesShownAsText(dictionary.get());

  std::unique_ptr<QWidget> detail(
      ScreenFactories::shared().patientDetail(*session, domain::RecordID(kernel::Text("<u>S-01</u>")), nullptr));
  detail->resize(1000, 700);
  detail->show();
  // The subject's header, the field's label, unit and note.
  EXPECT_GE(expectNamesShownAsText(detail.get()), 4);
}

TEST_F(NamesAsText, ATimepointLabelCutInThePickerShowsWholeInItsTooltipAsWritten) {
  std::vector<domain::Timepoint> timepoints = domain::Timepoint::standard();
  timepoints[1].label = kernel::Text(
      "<b>html</b> reevaluación de los tres a los cuatro meses tras la inclusión, con la visita de control "
      "de enfermería y la analítica completa del mismo día");
  document->replace(document->study().withTimepoints(timepoints));
  std::unique_ptr<QWidget> detail(
      ScreenFactories::shared().patientDetail(*session, domain::RecordID(kernel::Text("<u>S-01</u>")), nullptr));
  // The long label is wider than the whole picker, even on a row of its own: its segment shows
  // the beginning, the tooltip the rest.
  detail->resize(700, 600);
  detail->show();
  QCoreApplication::processEvents();
  auto* segment = detail->findChild<QAbstractButton*>(QStringLiteral("segment_") +
                                                      QString::fromStdString(timepoints[1].id.str()));
  ASSERT_NE(segment, nullptr);
  ASSERT_TRUE(segment->text().endsWith(QChar(0x2026))) << segment->text().toStdString();
  ASSERT_FALSE(segment->toolTip().isEmpty());
  expectNamesShownAsText(detail.get());
}

TEST_F(NamesAsText, TheDictionaryTablesTooltipsShowARepeatedNameAsWritten) {
  // A name that is markup Qt would draw (an image), used by two variables.
  const std::string name = "<img src=\"x.png\">dup";
  domain::VariableDef variable;
  variable.variableName = kernel::Text(name);
  variable.fieldLabel = kernel::Text("Uno");
  variable.isIdentifier = true;
  domain::VariableDef again = variable;
  again.fieldLabel = kernel::Text("Otro");
  document->replace(document->study().withDictionary({variable, again}));
  std::unique_ptr<QWidget> dictionary(ScreenFactories::shared().dictionary(*session, nullptr));
  dictionary->show();
  auto* table = dictionary->findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  const QAbstractItemModel* model = table->model();
  ASSERT_EQ(model->rowCount(), 2);
  // What a tooltip shows: Qt renders a text it takes for markup.
  const auto shown = [](const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument rendered;
    rendered.setHtml(tip);
    return rendered.toPlainText();
  };
  int named = 0;
  for (int row = 0; row < model->rowCount(); ++row) {
    for (int column = 0; column < model->columnCount(); ++column) {
      const QString tip = model->index(row, column).data(Qt::ToolTipRole).toString();
      if (tip.isEmpty()) continue;
      const QString text = shown(tip);
      EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter)) << tip.toStdString();  // no image
      if (!text.contains(QString::fromStdString(name))) continue;
      ++named;
      EXPECT_EQ(text, QString::fromUtf8("Hay más de una variable llamada ") + QString::fromStdString(name) +
                          QString::fromUtf8(": no se podrá guardar hasta que cada variable tenga un nombre único."));
    }
  }
  EXPECT_EQ(named, 2) << "each repeated row names itself";
}

TEST(PlainToolTip, MarkupIsEscapedAndPlainTextUnchanged) {
  EXPECT_EQ(plainToolTip(QStringLiteral("Deshacer Editar peso")), QStringLiteral("Deshacer Editar peso"));
  EXPECT_EQ(plainToolTip(QString()), QString());
  const QString tip = plainToolTip(QStringLiteral("/home/ana/<b>html</b>.xlsx"));
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("/home/ana/<b>html</b>.xlsx"));
}

}  // namespace
}  // namespace sarvel::app
