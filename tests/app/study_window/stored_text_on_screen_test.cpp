// A name or label that holds controls of bidirectional text shows them escaped on every screen
// of a study window, so that it cannot read as another text, while the study and the workbook
// keep its bytes; a field that edits it holds the stored text itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/data_entry/form_field_view.h"
#include "app/design/dictionary_table_model.h"
#include "app/design/dictionary_view.h"
#include "app/design/variable_editor_sheet.h"
#include "app/stats/stats_view.h"
#include "app/stats/variable_picker.h"
#include "app/study_window/editor_panel.h"
#include "core/domain/study_template.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "tests/app/study_window/real_study_window.h"

namespace sarvel::app {
namespace {

using kernel::Text;

// Reads "Peso < 50 kg (real)" where the controls act.
const std::string kLabel = "Peso \u202Egk 05 >\u202C (real)";
const QString kShownLabel = QStringLiteral("Peso \\u202egk 05 >\\u202c (real)");

const QRegularExpression kRawControl(QStringLiteral("[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]"));

// Every text `root` puts on the screen, each with where it stands: labels, buttons, window
// titles, tooltips, the entries of choice boxes, and the cells, rows and headers of tables and
// lists. Line edits are left out: a field that edits a stored text holds that text.
std::vector<std::pair<std::string, QString>> shownTexts(QWidget* root) {
  std::vector<std::pair<std::string, QString>> texts;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    const std::string where = std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w)) texts.emplace_back(where, label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts.emplace_back(where, button->text());
    if (w->isWindow()) texts.emplace_back(where + " title", w->windowTitle());
    texts.emplace_back(where + " tooltip", w->toolTip());
    if (auto* box = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < box->count(); ++i) texts.emplace_back(where + " entry", box->itemText(i));
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
      const QAbstractItemModel* model = view->model();
      for (int column = 0; column < model->columnCount(); ++column) {
        texts.emplace_back(where + " header", model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < model->rowCount(); ++row) {
          for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            texts.emplace_back(where + " cell", model->index(row, column).data(role).toString());
          }
        }
      }
    }
  }
  return texts;
}

// No text of `root` holds a control as it stands; returns how many show one escaped.
int expectControlsShownEscaped(QWidget* root) {
  int escaped = 0;
  for (const auto& [where, text] : shownTexts(root)) {
    EXPECT_FALSE(text.contains(kRawControl)) << where << ": " << text.toStdString();
    if (text.contains(QStringLiteral("\\u202e"))) ++escaped;
  }
  return escaped;
}

using StoredTextOnScreen = testing::RealStudyWindow;

TEST_F(StoredTextOnScreen, TheFormAndTheDictionaryShowTheLabelEscapedAndTheWorkbookKeepsItsBytes) {
  QTemporaryDir folder;
  const std::filesystem::path workbook = folder.filePath(QStringLiteral("estudio.xlsx")).toStdString();
  storage::XLSXCreator::create(domain::blueprint(domain::StudyTemplate::raBiologics, "Estudio", std::nullopt, std::nullopt),
                               workbook, Text("record_id"));
  {
    const domain::Study created = storage::XLSXRepository::loadStudySync(workbook);
    std::vector<domain::VariableDef> dictionary = created.dictionary();
    domain::VariableDef weight;
    weight.variableName = Text("peso_real");
    weight.domain = Text("Antropometría");
    weight.fieldLabel = Text(kLabel);
    weight.fieldType = domain::FieldType::numeric;
    weight.isBasalOnly = true;
    dictionary.push_back(weight);
    storage::XLSXRepository().saveStudy(
        created.withDictionary(dictionary)
            .withSubjects(domain::SubjectList({domain::Subject(domain::RecordID(Text("S-01")), {}, {})})),
        workbook);
  }
  open(storage::XLSXRepository::loadStudySync(workbook));
  ASSERT_EQ(document->study().variable("peso_real")->fieldLabel.str(), kLabel);

  // The form's label.
  view->session().pushSubject(domain::RecordID(Text("S-01")));
  settle();
  auto* field = view->findChild<FormFieldView*>(QStringLiteral("field_peso_real"));
  ASSERT_NE(field, nullptr);
  QStringList fieldTexts;
  for (const QLabel* label : field->findChildren<QLabel*>()) fieldTexts << label->text();
  EXPECT_TRUE(fieldTexts.contains(kShownLabel)) << fieldTexts.join(QStringLiteral(" | ")).toStdString();
  view->session().popSubject();

  // The dictionary's row.
  view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::dictionary));
  settle();
  auto* table = view->findChild<QTableView*>(QStringLiteral("dictionaryTable"));
  ASSERT_NE(table, nullptr);
  int row = -1;
  for (int r = 0; r < table->model()->rowCount(); ++r) {
    if (table->model()->index(r, 0).data(Qt::UserRole).toString() == QStringLiteral("peso_real")) row = r;
  }
  ASSERT_GE(row, 0);
  EXPECT_EQ(table->model()->index(row, DictionaryTableModel::label).data().toString(), kShownLabel);

  // Its editor holds the stored label, and saving it unchanged stores that same label.
  table->selectRow(row);
  auto* dictionaryView = view->findChild<DictionaryView*>();
  ASSERT_NE(dictionaryView, nullptr);
  QTest::mouseClick(dictionaryView->findChild<QPushButton*>(QStringLiteral("editButton")), Qt::LeftButton);
  VariableEditorSheet* sheet = dictionaryView->editorSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("fieldLabel"))->text().toStdString(), kLabel);
  QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dictionaryView->editorSheet() == nullptr; }));
  EXPECT_TRUE(dialogs.alerts.empty());

  storage::XLSXRepository().saveStudy(document->study(), workbook);
  EXPECT_EQ(storage::XLSXRepository::loadStudySync(workbook).variable("peso_real")->fieldLabel.str(), kLabel);
}

TEST_F(StoredTextOnScreen, NoScreenShowsABidirectionalControlAsItStands) {
  // Every name and label of the study holds an override, and a mark that is not seen.
  const auto marked = [](const std::string& text) { return Text(text + "\u202Egk 05 >\u202C\u200F"); };
  const Text domainName = marked("Dominio ");
  const Text catalogName = marked("CAT");
  const Text answer = marked("Sí ");
  domain::VariableDef id;
  id.variableName = Text("record_id");
  id.fieldLabel = marked("Código ");
  id.fieldType = domain::FieldType::text;
  id.isIdentifier = true;
  id.isBasalOnly = true;
  domain::VariableDef choice;
  choice.variableName = marked("opcion");
  choice.domain = domainName;
  choice.fieldLabel = marked("Opción ");
  choice.fieldType = domain::FieldType::dropdown;
  choice.choicesCatalog = catalogName;
  choice.fieldNote = marked("Nota ");
  choice.isBasalOnly = true;
  domain::VariableDef weight;
  weight.variableName = marked("peso");
  weight.domain = domainName;
  weight.fieldLabel = Text(kLabel);
  weight.fieldType = domain::FieldType::numeric;
  weight.unit = marked("kg ");
  weight.isBasalOnly = true;
  // A catalog that is gone: the status line names the variables left without one.
  domain::VariableDef orphan = choice;
  orphan.variableName = marked("huerfana");
  orphan.choicesCatalog = marked("FALTA");
  std::vector<domain::Timepoint> timepoints = domain::Timepoint::standard();
  timepoints[0].label = marked("Basal ");
  const domain::RecordID subject(marked("S-"));
  domain::ObservationMap basal;
  basal.emplace(choice.variableName, domain::ObservationValue::text(answer));
  basal.emplace(weight.variableName, domain::ObservationValue::text(marked("no es número ")));
  open(domain::Study(kernel::Uuid::random(), marked("Estudio "), {id, choice, weight, orphan},
                     {domain::Catalog{catalogName, {answer}}}, timepoints,
                     domain::SubjectList({domain::Subject(subject, basal, {})})));

  // The subject list with the sidebar, the bars and the status line.
  settle();
  EXPECT_GE(expectControlsShownEscaped(view.get()), 5) << "the sidebar, the headers, the cells, the status line";
  EXPECT_TRUE(find<QLabel>("statusBarText")->text().contains(QStringLiteral("huerfana\\u202egk 05 >\\u202c")));

  // The subject's form: header, timepoint picker, labels, note, unit, menu and warnings.
  view->session().pushSubject(subject);
  settle();
  EXPECT_GE(expectControlsShownEscaped(view->editor()->stackedDetail()), 7);
  view->session().popSubject();

  // The dictionary, and the catalog picker of its editor.
  view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::dictionary));
  settle();
  EXPECT_GE(expectControlsShownEscaped(view.get()), 4);
  auto* table = view->findChild<QTableView*>(QStringLiteral("dictionaryTable"));
  ASSERT_NE(table, nullptr);
  table->selectRow(0);
  auto* dictionaryView = view->findChild<DictionaryView*>();
  QTest::mouseClick(dictionaryView->findChild<QPushButton*>(QStringLiteral("editButton")), Qt::LeftButton);
  ASSERT_NE(dictionaryView->editorSheet(), nullptr);
  EXPECT_GE(expectControlsShownEscaped(dictionaryView->editorSheet()), 1);
  QTest::mouseClick(dictionaryView->editorSheet()->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                    Qt::LeftButton);

  // The catalogs, one selected.
  view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::catalogs));
  settle();
  auto* list = view->findChild<QAbstractItemView*>(QStringLiteral("catalogList"));
  ASSERT_NE(list, nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  settle();
  EXPECT_GE(expectControlsShownEscaped(view.get()), 3) << "the row, the detail's name and its value";

  // The statistics: each tab, with the variable picked where a tab asks for one.
  view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::stats));
  auto* stats = view->findChild<StatsView*>();
  ASSERT_NE(stats, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stats->findChild<QWidget*>(QStringLiteral("statsReport"))->isVisible(); }, 20000));
  int escaped = 0;
  for (const StatsTab tab : kAllStatsTabs) {
    SCOPED_TRACE(statsTabKey(tab).toStdString());
    stats->selectTab(tab);
    for (VariablePicker* picker : stats->findChildren<VariablePicker*>()) {
      if (picker->isVisible() && picker->count() > 0) picker->setCurrentIndex(0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stats->isComputingCard(); }, 20000));
    settle();
    escaped += expectControlsShownEscaped(stats);
  }
  EXPECT_GE(escaped, 3) << "the picker, the counts' header and answer, the incomplete variables";
}

}  // namespace
}  // namespace sarvel::app
