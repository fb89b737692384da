// Scenarios on the real screens: keys typed into the editors, clicks on the list and the
// picker, and what the document, its undo history and the autosave make of them. Time is
// virtual: the autosave runs on a manual scheduler.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <utility>

#include "app/data_entry/date_field_editor.h"
#include "app/data_entry/missing_chip_delegate.h"
#include "app/data_entry/form_field_view.h"
#include "app/data_entry/patient_detail_view.h"
#include "app/data_entry/save_status_button.h"
#include "app/data_entry/subject_list_view.h"
#include "app/data_entry/subject_table_model.h"
#include "app/data_entry/switch_button.h"
#include "app/data_entry/timepoint_form_view.h"
#include "app/platform/app_settings.h"
#include "app/platform/study_session.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "core/kernel/scheduler.h"
#include "core/storage/xlsx_repository.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/data_entry/form_scenario_support.h"
#include "tests/app/support/wheel_events.h"

namespace sarvel::app {
namespace {
using domain::MissingCode;
using domain::RecordID;
using domain::Timepoint;
using testing::wheel;
using kernel::Text;
using testing::formStudy;
using testing::editorOf;
using testing::Shown;
using testing::StudyWindowStandIn;
using testing::subject;
using OV = domain::ObservationValue;
using namespace std::chrono_literals;

QString calcText(TimepointFormView& form, const char* variable) {
  return form.row(Text(variable))->editor()->findChild<QLabel*>(QStringLiteral("calcValue"))->text();
}

TEST(DataEntryScenario, EveryKeystrokeOfANumberIsOneUndoEntryAndRewritingTheValueRecordsNothing) {
  StudyWindowStandIn window(formStudy());
  auto* form = new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal);
  Shown shown(form);
  QLineEdit* peso = editorOf<QLineEdit>(*form, "peso");
  ASSERT_NE(peso, nullptr);
  peso->setFocus();

  struct Step {
    const char* keys;
    OV stored;
    std::size_t undoEntries;
    const char* warning;
    const char* doble;  // the calculated field peso * 2
  };
  const Step steps[] = {
      {"1", OV::numeric(1), 1, "", "2"},
      {",", OV::numeric(1), 1, "", "2"},  // "1," is still 1: nothing recorded
      {"5", OV::numeric(1.5), 2, "", "3"},
      {"0", OV::numeric(1.5), 2, "", "3"},  // "1,50"
      {"0", OV::numeric(1.5), 2, "", "3"},
  };
  for (const Step& step : steps) {
    QTest::keyClicks(peso, step.keys);
    SCOPED_TRACE(peso->text().toStdString());
    EXPECT_EQ(window.document.observation("peso", RecordID(Text("P001")), std::nullopt), step.stored);
    EXPECT_EQ(window.document.undoStack().size(), step.undoEntries);
    EXPECT_EQ(form->row(Text("peso"))->warningText(), QString::fromUtf8(step.warning));
    EXPECT_EQ(calcText(*form, "doble"), QString::fromUtf8(step.doble));
  }
  EXPECT_EQ(peso->text(), QStringLiteral("1,500"));  // the typed text stays while typing
  form->setFocus();
  EXPECT_EQ(peso->text(), QStringLiteral("1.5"));  // leaving shows the stored value's own text
  peso->setFocus();

  peso->selectAll();
  QTest::keyClicks(peso, "150");
  EXPECT_EQ(window.document.observation("peso", RecordID(Text("P001")), std::nullopt), OV::numeric(150));
  EXPECT_EQ(form->row(Text("peso"))->warningText(), QStringLiteral("Máximo permitido: 120"));
  EXPECT_EQ(calcText(*form, "doble"), QStringLiteral("300"));
  peso->selectAll();
  QTest::keyClicks(peso, "-99");
  EXPECT_EQ(window.document.observation("peso", RecordID(Text("P001")), std::nullopt),
            OV::missing(MissingCode::notApplicable));
  EXPECT_EQ(form->row(Text("peso"))->warningText(), QString());
  peso->selectAll();
  QTest::keyClicks(peso, "abc");
  EXPECT_EQ(window.document.observation("peso", RecordID(Text("P001")), std::nullopt), OV::text("abc"));
  EXPECT_EQ(form->row(Text("peso"))->warningText(), QStringLiteral("\u201C" "abc\u201D no es numérico"));

  for (const auto& label : window.undoLabels()) EXPECT_EQ(label, "Editar peso");

  // Erasing stores the empty value; leaving the field shows the stored value's own text.
  peso->selectAll();
  QTest::keyClick(peso, Qt::Key_Backspace);
  EXPECT_EQ(window.document.observation("peso", RecordID(Text("P001")), std::nullopt), OV::empty());
}

TEST(DataEntryScenario, UndoRedoAndReloadShowTheStoredValueWithoutWritingIt) {
  StudyWindowStandIn window(formStudy());
  auto* form = new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal);
  Shown shown(form);
  QLineEdit* peso = editorOf<QLineEdit>(*form, "peso");
  peso->setFocus();
  QTest::keyClicks(peso, "72");
  ASSERT_EQ(window.document.undoStack().size(), 2u);
  form->setFocus();  // leave the field
  window.document.undo();
  EXPECT_EQ(peso->text(), QStringLiteral("7"));
  EXPECT_EQ(window.document.undoStack().size(), 1u);
  EXPECT_EQ(window.document.redoStack().size(), 1u);  // showing the value wrote nothing
  window.document.redo();
  EXPECT_EQ(peso->text(), QStringLiteral("72"));
  EXPECT_EQ(window.document.redoStack().size(), 0u);

  // A reload replaces the study (with a new dictionary, so the rows are built again): the
  // rows show its values and the history stays empty.
  window.document.replace(formStudy({subject("P001", {{Text("peso"), OV::numeric(64.5)}, {Text("nota"), OV::text("x")}})}));
  peso = editorOf<QLineEdit>(*form, "peso");
  EXPECT_EQ(peso->text(), QStringLiteral("64.5"));
  EXPECT_FALSE(window.document.canUndo());
  EXPECT_FALSE(window.document.isDirty());
}

TEST(DataEntryScenario, TypingHoldsTheAutosaveOnlyUntilAPauseWhereverTheFocusIs) {
  StudyWindowStandIn window(formStudy());
  auto* form = new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal);
  Shown shown(form);
  auto* nota = editorOf<QPlainTextEdit>(*form, "nota");
  auto* peso = editorOf<QLineEdit>(*form, "peso");
  ASSERT_NE(nota, nullptr);
  ASSERT_NE(peso, nullptr);

  // Focus alone holds nothing: a request made while a field merely has the focus saves on time.
  peso->setFocus();
  window.document.setObservation(OV::text("x"), Text("nota"), RecordID(Text("P001")), Timepoint::basal);
  window.scheduler.advance(4s);
  EXPECT_EQ(window.saves, 1);

  // Typing holds it while the keystrokes come less than the delay apart.
  nota->setFocus();
  QTest::keyClick(nota, Qt::Key_End);
  QTest::keyClicks(nota, "ab");
  EXPECT_EQ(window.document.observation("nota", RecordID(Text("P001")), Timepoint::basal), OV::text("xab"));
  EXPECT_EQ(window.autosave.status().kind(), application::AutosaveCoordinator::Status::Kind::pending);
  window.scheduler.advance(3s);
  QTest::keyClicks(nota, "c");
  window.scheduler.advance(3900ms);
  EXPECT_EQ(window.saves, 1);
  window.scheduler.advance(100ms);
  EXPECT_EQ(window.saves, 2) << "a pause of the delay ends the hold, the cursor still in the field";

  // A number typed and left with the cursor in the next field: saved the delay after the last
  // keystroke.
  peso->setFocus();
  QTest::keyClicks(peso, "72");
  QTest::keyClick(peso, Qt::Key_Tab);
  ASSERT_FALSE(peso->hasFocus());
  window.scheduler.advance(3900ms);
  EXPECT_EQ(window.saves, 2);
  window.scheduler.advance(100ms);
  EXPECT_EQ(window.saves, 3);
  window.scheduler.advance(60s);
  EXPECT_EQ(window.saves, 3);

  // The form going away while a field is being typed in releases the autosave.
  nota->setFocus();
  QTest::keyClicks(nota, "d");
  delete shown.widget;
  shown.widget = new QWidget();
  window.scheduler.advance(4s);
  EXPECT_EQ(window.saves, 4);
}

TEST(DataEntryScenario, ChoicesBranchingDatesAndSwitches) {
  StudyWindowStandIn window(formStudy({subject("P001", {{Text("embarazo"), OV::text("Sí")}}), subject("P2")}));
  auto* form = new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal);
  Shown shown(form);
  const RecordID p001(Text("P001"));

  // Branching: "embarazo" shows only when sexo = "Mujer".
  FormFieldView* embarazo = form->row(Text("embarazo"));
  EXPECT_TRUE(embarazo->isHidden());
  auto* sexo = editorOf<QComboBox>(*form, "sexo");
  ASSERT_EQ(sexo->count(), 3);
  EXPECT_EQ(sexo->itemText(0), QStringLiteral("—"));
  sexo->setFocus();
  QTest::keyClick(sexo, Qt::Key_Down);  // Fusion: the arrow keys pick the next entry
  QTest::keyClick(sexo, Qt::Key_Down);
  EXPECT_EQ(window.document.observation("sexo", p001, std::nullopt), OV::text("Mujer"));
  EXPECT_FALSE(embarazo->isHidden());
  EXPECT_EQ(window.undoLabels().back(), "Editar sexo");

  // The switch shows a stored "Sí" as on; toggling stores a Boolean.
  auto* toggle = editorOf<SwitchButton>(*form, "embarazo");
  EXPECT_TRUE(toggle->isChecked());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(window.document.observation("embarazo", p001, std::nullopt), OV::boolean(false));

  QTest::keyClick(sexo, Qt::Key_Up);
  QTest::keyClick(sexo, Qt::Key_Up);
  EXPECT_EQ(window.document.observation("sexo", p001, std::nullopt), OV::empty());
  EXPECT_TRUE(embarazo->isHidden());

  // Dates: empty shows an empty field without a clear button; a pick stores yyyy-MM-dd.
  auto* date = editorOf<DateFieldEditor>(*form, "fecha");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->displayedText(), QString());
  auto* clear = date->findChild<QToolButton*>(QStringLiteral("dateClear"));
  EXPECT_TRUE(clear->isHidden());
  const std::size_t before = window.document.undoStack().size();
  QTest::mouseClick(date->findChild<QToolButton*>(QStringLiteral("datePick")), Qt::LeftButton);
  EXPECT_EQ(window.document.undoStack().size(), before);  // opening on today stores nothing
  date->calendar()->setSelectedDate(QDate(2024, 3, 5));
  QTest::keyClick(date->calendar()->findChild<QAbstractItemView*>(), Qt::Key_Return);
  EXPECT_EQ(window.document.observation("fecha", p001, Timepoint::basal), OV::text("2024-03-05"));
  EXPECT_EQ(date->displayedText(), QStringLiteral("2024-03-05"));
  EXPECT_FALSE(clear->isHidden());
  EXPECT_EQ(window.undoLabels().back(), "Editar fecha");
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(window.document.observation("fecha", p001, Timepoint::basal), OV::empty());

  // A stored text that is no day is shown as it is and stays until the user picks.
  window.document.setObservation(OV::text("pronto"), "fecha", p001, Timepoint::basal);
  EXPECT_EQ(date->displayedText(), QStringLiteral("pronto"));
  EXPECT_EQ(window.document.observation("fecha", p001, Timepoint::basal), OV::text("pronto"));

  // The section without a domain is reachable; the variable with no flags is on no form.
  EXPECT_NE(form->row(Text("extra")), nullptr);
  EXPECT_EQ(form->row(Text("oculto")), nullptr);
  EXPECT_EQ(form->row(Text("record_id")), nullptr);
  EXPECT_EQ(form->visibleSectionTitles(),
            (QStringList{"Antropometría", "Demografía", "Seguimiento", "Sin dominio"}));
}

TEST(DataEntryScenario, ALongFormOpensWithItsFirstRowsAndBuildsTheRestWhileStayingLive) {
  domain::Study study = formStudy();
  std::vector<domain::VariableDef> dictionary;
  for (int i = 0; i < 80; ++i) {
    auto v = testing::variable(("n" + std::to_string(i)).c_str(), i < 40 ? "Uno" : "Dos", domain::FieldType::numeric, true);
    if (i == 79) v.branchingLogic = domain::BranchingExpression::make(Text("n0 = 5"));
    dictionary.push_back(v);
  }
  StudyWindowStandIn window(study.withDictionary(dictionary));
  auto* form = new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal);
  Shown shown(form);
  ASSERT_NE(form->row(Text("n0")), nullptr);
  // A value typed before the last rows exist already decides what they show.
  auto* first = editorOf<QLineEdit>(*form, "n0");
  first->setFocus();
  QTest::keyClicks(first, "5");
  while (!form->isComplete()) QApplication::processEvents();
  for (int i = 0; i < 80; ++i) ASSERT_NE(form->row(Text("n" + std::to_string(i))), nullptr) << i;
  EXPECT_FALSE(form->row(Text("n79"))->isHidden());
  EXPECT_EQ(form->visibleSectionTitles(), (QStringList{"Uno", "Dos"}));
  QTest::keyClick(first, Qt::Key_Backspace);
  EXPECT_TRUE(form->row(Text("n79"))->isHidden());
  EXPECT_EQ(window.undoLabels(), (std::vector<std::string>{"Editar n0", "Editar n0"}));
}

TEST(DataEntryScenario, SubjectListFiltersSortsAndOpens) {
  StudyWindowStandIn window(formStudy({subject("RB10", {{Text("peso"), OV::missing(MissingCode::notApplicable)}}),
                                       subject("P001", {{Text("peso"), OV::numeric(70)}}), subject("RB2"),
                                       subject("p10")}));
  auto* list = new SubjectListView(window.session);
  Shown shown(list);
  QTableView* table = list->table();
  auto column = [&](int c) {
    QStringList values;
    for (int r = 0; r < table->model()->rowCount(); ++r) values << table->model()->index(r, c).data().toString();
    return values;
  };
  EXPECT_EQ(column(0), (QStringList{"P001", "p10", "RB2", "RB10"}));
  EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("CÓDIGO"));
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ETIQUETA PESO"));
  EXPECT_EQ(column(1), (QStringList{"70", "", "", "No aplica"}));
  EXPECT_TRUE(table->model()->index(3, 1).data(SubjectTableModel::kMissingRole).toBool());
  EXPECT_EQ(list->subtitleText(), QStringLiteral("4 sujetos · 9 variables"));

  window.session.setSearchText(QStringLiteral("rb"));
  EXPECT_EQ(column(0), (QStringList{"RB2", "RB10"}));
  EXPECT_EQ(list->subtitleText(), QStringLiteral("2 de 4 sujetos · 9 variables"));
  QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(table->horizontalHeader()->sectionViewportPosition(0) + 10, 5));
  EXPECT_EQ(column(0), (QStringList{"RB10", "RB2"}));
  window.session.setSearchText(QStringLiteral("zz"));
  EXPECT_EQ(table->model()->rowCount(), 0);
  EXPECT_EQ(list->subtitleText(), QStringLiteral("0 de 4 sujetos · 9 variables"));
  EXPECT_TRUE(list->findChild<QWidget*>(QStringLiteral("emptyStudy"))->isHidden());
  window.session.setSearchText(QString());

  // An edit elsewhere shows at once.
  window.document.setObservation(OV::numeric(80), "peso", RecordID(Text("P001")), std::nullopt);
  EXPECT_EQ(column(1).last(), QStringLiteral("80"));

  // Clicking a row opens that subject once and leaves nothing selected.
  const QRect cell = table->visualRect(table->model()->index(1, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(window.session.navigationPath().size(), 1u);
  EXPECT_EQ(window.session.navigationPath().front().rawValue, Text("RB2"));
  EXPECT_FALSE(table->selectionModel()->hasSelection());
}

TEST(DataEntryScenario, SubjectListColumnWidthsAndWholeMissingChips) {
  StudyWindowStandIn window(formStudy({subject("P001", {{Text("peso"), OV::missing(MissingCode::lostToFollowUp)}})}));
  auto* list = new SubjectListView(window.session);
  Shown shown(list);
  list->resize(1100, 700);  // room for every column's ideal width
  QApplication::processEvents();
  QTableView* table = list->table();
  QHeaderView* header = table->horizontalHeader();
  ASSERT_GE(header->count(), 2);
  EXPECT_EQ(header->sectionSize(0), 150);
  header->resizeSection(0, 60);  // what a drag of its edge asks for
  EXPECT_EQ(header->sectionSize(0), 120);
  header->resizeSection(1, 60);
  EXPECT_EQ(header->sectionSize(1), 100);

  // A chip shows its whole label wherever the cell has room for it, and only then.
  for (const auto code : {MissingCode::notApplicable, MissingCode::notRecorded, MissingCode::refused,
                          MissingCode::lostToFollowUp}) {
    const QString label = QString::fromStdString(OV::missing(code).displayString());
    SCOPED_TRACE(label.toStdString());
    const int room = MissingChipDelegate::chipWidth(label) + 2 * MissingChipDelegate::kCellInset;
    EXPECT_EQ(MissingChipDelegate::chip(label, QRect(0, 0, room, 28)).shown, label);
    EXPECT_EQ(MissingChipDelegate::chip(label, QRect(0, 0, room + 40, 28)).shown, label);
    const auto narrow = MissingChipDelegate::chip(label, QRect(0, 0, room - 4, 28));
    EXPECT_NE(narrow.shown, label);
    EXPECT_LE(narrow.rect.width(), room - 4 - 2 * MissingChipDelegate::kCellInset);
  }
  // Fitting the column to its contents gives the longest label its room.
  table->resizeColumnToContents(1);
  const QModelIndex cell = table->model()->index(0, 1);
  ASSERT_TRUE(cell.data(SubjectTableModel::kMissingRole).toBool());
  EXPECT_EQ(MissingChipDelegate::chip(cell.data().toString(), table->visualRect(cell)).shown,
            QStringLiteral("Perdido en seguimiento"));
}

// The text a tooltip shows: Qt reads one that looks like markup as markup.
QString tooltipAsShown(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

TEST(DataEntryScenario, EveryColumnTitleShowsWholeOnHover) {
  auto regimen = testing::variable("regimen", "Tratamiento", domain::FieldType::text, true);
  regimen.fieldLabel = "Régimen de inducción con rituximab o ciclofosfamida";
  auto marcado = testing::variable("marcado", "Tratamiento", domain::FieldType::text, true);
  marcado.fieldLabel = "<b>Dosis</b> acumulada";
  domain::Study study = formStudy({subject("P001")});
  std::vector<domain::VariableDef> dictionary = study.dictionary();
  dictionary.insert(dictionary.begin() + 1, {regimen, marcado});
  StudyWindowStandIn window(study.withDictionary(dictionary));
  auto* list = new SubjectListView(window.session);
  Shown shown(list);
  list->resize(700, 500);  // every column narrower than its title
  QApplication::processEvents();
  QHeaderView* header = list->table()->horizontalHeader();
  const QStringList titles = {QStringLiteral("RÉGIMEN DE INDUCCIÓN CON RITUXIMAB O CICLOFOSFAMIDA"),
                              QStringLiteral("<B>DOSIS</B> ACUMULADA")};
  for (int section = 0; section < header->count(); ++section) {
    const QString title = header->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    const QVariant tip = header->model()->headerData(section, Qt::Horizontal, Qt::ToolTipRole);
    SCOPED_TRACE(title.toStdString());
    ASSERT_TRUE(tip.isValid());
    EXPECT_EQ(tooltipAsShown(tip.toString()), title);
  }
  EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), titles[0]);
  EXPECT_EQ(tooltipAsShown(header->model()->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString()), titles[1]);
}

TEST(DataEntryScenario, EmptyStudyShowsThePlaceholderWhateverTheSearch) {
  StudyWindowStandIn window(formStudy({}).withSubjects(domain::SubjectList()));
  auto* list = new SubjectListView(window.session);
  Shown shown(list);
  window.session.setSearchText(QStringLiteral("p"));
  EXPECT_FALSE(list->findChild<QWidget*>(QStringLiteral("emptyStudy"))->isHidden());
  EXPECT_TRUE(list->table()->isHidden());
  EXPECT_EQ(list->subtitleText(), QStringLiteral("0 sujetos · 9 variables"));
}

TEST(DataEntryScenario, SubjectDetailPickerFooterActionsAndPlaceholder) {
  AppSettings::instance().setValue(AppSettings::kLegalCopyLanguage, QStringLiteral("en"));
  StudyWindowStandIn window(formStudy({subject("P001", {{Text("peso"), OV::numeric(70)}})}), /*hasFile=*/false);
  window.session.pushSubject(RecordID(Text("P001")));
  auto* detail = new PatientDetailView(window.session, RecordID(Text("P001")));
  Shown shown(detail);

  auto* footer = detail->findChild<QLabel*>(QStringLiteral("footer"));
  EXPECT_EQ(footer->text(), QStringLiteral("Verify data before saving. Automatic calculations are informational only."));
  AppSettings::instance().setValue(AppSettings::kLegalCopyLanguage, QStringLiteral("ca"));
  EXPECT_EQ(footer->text(), QStringLiteral("Verifica les dades abans de desar. Els càlculs automàtics són orientatius."));
  EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("subtitle"))->text(),
            QStringLiteral("1 observaciones · 8 timepoints"));

  // The picker starts at baseline; another timepoint shows only longitudinal variables.
  auto* basal = detail->findChild<QToolButton*>(QStringLiteral("segment_BASAL"));
  auto* sixMonths = detail->findChild<QToolButton*>(QStringLiteral("segment_6M"));
  EXPECT_TRUE(basal->isChecked());
  EXPECT_EQ(sixMonths->text(), QStringLiteral("6 meses"));
  ASSERT_NE(detail->form()->row(Text("peso")), nullptr);
  QTest::mouseClick(sixMonths, Qt::LeftButton);
  EXPECT_EQ(detail->selectedTimepoint(), Timepoint::m6);
  EXPECT_EQ(detail->form()->row(Text("peso")), nullptr);
  ASSERT_NE(detail->form()->row(Text("nota")), nullptr);

  // Without a file the save button is disabled; the export always asks the window.
  auto* save = detail->findChild<QToolButton*>(QStringLiteral("save"));
  EXPECT_FALSE(save->isEnabled());
  int exports = 0;
  QObject::connect(&window.session, &StudySession::exportRequested, [&] { ++exports; });
  QTest::mouseClick(detail->findChild<QToolButton*>(QStringLiteral("export")), Qt::LeftButton);
  EXPECT_EQ(exports, 1);

  // A reload without the subject shows the placeholder; bringing it back shows it again.
  window.document.replace(formStudy({subject("P2")}));
  EXPECT_EQ(detail->form(), nullptr);
  EXPECT_FALSE(detail->findChild<QWidget*>(QStringLiteral("subjectNotFound"))->isHidden());
  auto* symbol = detail->findChild<QLabel*>(QStringLiteral("placeholderSymbol"));
  ASSERT_NE(symbol, nullptr);
  // The question-mark symbol (a drawn one, not a blank) in the secondary ink.
  EXPECT_TRUE(SymbolIcon::isDrawn(QStringLiteral("questionmark.circle")));
  const QImage drawn = symbol->pixmap().toImage();
  int inked = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 0 ? 1 : 0;
  }
  EXPECT_GT(inked, 0);
  EXPECT_EQ(symbol->pixmap().toImage(),
            SymbolIcon::pixmap(QStringLiteral("questionmark.circle"), 40, Theme::color(ThemeColor::ink2),
                               symbol->devicePixelRatioF())
                .toImage());
  EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("title"))->text(), QString());
  window.document.replace(formStudy({subject("P001")}));
  ASSERT_NE(detail->form(), nullptr);
  EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("P001"));

  QTest::mouseClick(detail->findChild<QToolButton*>(QStringLiteral("back")), Qt::LeftButton);
  EXPECT_TRUE(window.session.navigationPath().empty());
  AppSettings::instance().remove(AppSettings::kLegalCopyLanguage);
}

TEST(DataEntryScenario, TheRecordIdIsNoObservationOfTheSubject) {
  // A workbook whose dictionary lists "record_id" as a variable, as REDCap dictionaries do:
  // the reader puts each subject's record id into it.
  const domain::Study study =
      storage::XLSXRepository::loadStudySync(std::filesystem::path(SARVEL_FIXTURES_DIR) / "save" / "record_id_variable.xlsx");
  StudyWindowStandIn window(study);
  struct Case {
    const char* subject;
    const char* subtitle;
  };
  // P001 holds edad, peso at baseline and peso at 6 months; P002 only edad.
  const Case cases[] = {{"P001", "3 observaciones · 8 timepoints"}, {"P002", "1 observaciones · 8 timepoints"}};
  for (const Case& c : cases) {
    auto* detail = new PatientDetailView(window.session, RecordID(Text(c.subject)));
    Shown shown(detail);
    EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QString::fromUtf8(c.subtitle));
  }
  // With its one value taken away, P002 has nothing entered and says so.
  auto* detail = new PatientDetailView(window.session, RecordID(Text("P002")));
  Shown shown(detail);
  window.document.setObservation(OV::empty(), Text("edad"), RecordID(Text("P002")), std::nullopt);
  EXPECT_EQ(detail->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("0 observaciones · 8 timepoints"));
}

TEST(DataEntryScenario, SaveButtonMirrorsTheAutosave) {
  StudyWindowStandIn window(formStudy());
  window.holdSaves = true;
  auto* detail = new PatientDetailView(window.session, RecordID(Text("P001")));
  Shown shown(detail);
  auto* save = detail->findChild<SaveStatusButton*>(QStringLiteral("save"));
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->text(), QStringLiteral("Guardar"));
  EXPECT_FALSE(save->showsPendingDot());
  window.document.setObservation(OV::numeric(3), "peso", RecordID(Text("P001")), std::nullopt);
  EXPECT_EQ(save->text(), QStringLiteral("Pendiente"));
  EXPECT_TRUE(save->showsPendingDot());
  EXPECT_FALSE(save->isBusy());
  int requested = 0;
  QObject::connect(&window.session, &StudySession::saveRequested, [&] { ++requested; });
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(requested, 1);

  // While the save runs: "Guardando…" beside the turning progress indicator, no dot, disabled.
  window.scheduler.advance(4s);
  ASSERT_TRUE(window.heldSave);
  EXPECT_EQ(save->text(), QStringLiteral("Guardando…"));
  EXPECT_TRUE(save->isBusy());
  EXPECT_TRUE(save->icon().isNull());
  EXPECT_FALSE(save->showsPendingDot());
  EXPECT_FALSE(save->isEnabled());
  const int busyWidth = save->sizeHint().width();
  const int textWidth = save->fontMetrics().horizontalAdvance(save->text());
  EXPECT_GE(busyWidth, textWidth + SaveStatusButton::kIndicatorSize + SaveStatusButton::kIndicatorGap);

  std::exchange(window.heldSave, nullptr)(nullptr);
  EXPECT_EQ(save->text(), QStringLiteral("Guardado"));
  EXPECT_FALSE(save->isBusy());
  EXPECT_TRUE(save->isEnabled());
}

// A form long enough to scroll: 48 numbers n0…n47 in two sections, with `choices` after n23.
std::vector<domain::VariableDef> longDictionary(const std::vector<domain::VariableDef>& choices) {
  std::vector<domain::VariableDef> dictionary;
  for (int i = 0; i < 48; ++i) {
    if (i == 24) dictionary.insert(dictionary.end(), choices.begin(), choices.end());
    dictionary.push_back(testing::variable(("n" + std::to_string(i)).c_str(), i < 24 ? "Uno" : "Dos",
                                           domain::FieldType::numeric, true));
  }
  return dictionary;
}

TEST(DataEntryScenario, TheWheelOverAnUnfocusedChoiceScrollsTheFormAndStoresNothing) {
  // A long form: numbers, then a dropdown and a radio field, then more numbers.
  auto sexo = testing::variable("sexo", "Uno", domain::FieldType::dropdown, true);
  sexo.choicesCatalog = Text("SEXO");
  auto lado = testing::variable("lado", "Uno", domain::FieldType::radio, true);
  lado.choicesCatalog = Text("SEXO");
  const std::vector<domain::VariableDef> dictionary = longDictionary({sexo, lado});
  const RecordID p001(Text("P001"));
  StudyWindowStandIn window(
      formStudy({subject("P001", {{Text("sexo"), OV::text("Hombre")}})}).withDictionary(dictionary));
  auto* detail = new PatientDetailView(window.session, p001);
  Shown shown(detail);
  TimepointFormView* form = detail->form();
  ASSERT_NE(form, nullptr);
  while (!form->isComplete()) QApplication::processEvents();
  QApplication::processEvents();
  QScrollBar* scroll = form->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  editorOf<QLineEdit>(*form, "n0")->setFocus();  // the focus is elsewhere

  struct Case {
    const char* variable;
    OV stored;
  };
  for (const Case& c : {Case{"sexo", OV::text("Hombre")}, Case{"lado", OV::empty()}}) {
    SCOPED_TRACE(c.variable);
    auto* choice = editorOf<QComboBox>(*form, c.variable);
    ASSERT_NE(choice, nullptr);
    ASSERT_FALSE(choice->hasFocus());
    const QString shownBefore = choice->currentText();
    scroll->setValue(0);
    for (int notch = 0; notch < 3; ++notch) wheel(choice, -1);
    EXPECT_GT(scroll->value(), 0);  // the form scrolled
    const int down = scroll->value();
    wheel(choice, 1);
    EXPECT_LT(scroll->value(), down);
    EXPECT_EQ(window.document.observation(Text(c.variable), p001, std::nullopt), c.stored);
    EXPECT_EQ(choice->currentText(), shownBefore);
    EXPECT_FALSE(window.document.canUndo());
    EXPECT_FALSE(window.document.isDirty());
    EXPECT_FALSE(choice->hasFocus());
  }

  // Every editor of the form and each widget inside it (the date field's parts, the switch,
  // the number and text fields) takes the wheel without storing anything.
  for (int i = 0; i < 48; ++i) {
    FormFieldView* row = form->row(Text("n" + std::to_string(i)));
    ASSERT_NE(row, nullptr);
    for (QWidget* part : row->editor()->findChildren<QWidget*>()) wheel(part, i % 2 ? 1 : -1);
    wheel(row->editor(), i % 2 ? 1 : -1);
  }
  StudyWindowStandIn dates(formStudy({subject("P001", {{Text("embarazo"), OV::boolean(true)}})}));
  auto* other = new TimepointFormView(dates.session, p001, Timepoint::basal);
  Shown otherShown(other);
  for (const char* name : {"peso", "sexo", "embarazo", "doble", "fecha", "nota", "extra"}) {
    FormFieldView* row = other->row(Text(name));
    ASSERT_NE(row, nullptr) << name;
    for (QWidget* part : row->editor()->findChildren<QWidget*>()) wheel(part, -1);
    wheel(row->editor(), -1);
  }
  EXPECT_FALSE(dates.document.canUndo());
  EXPECT_FALSE(window.document.canUndo());
  window.scheduler.advance(60s);
  EXPECT_EQ(window.saves, 0);
}

// After the user picked an answer, the menu keeps the keyboard focus; the next wheel notches
// over it (the user scrolling on down the form) scroll the form and store nothing, whether the
// answer was picked with the mouse, with the keyboard, or the menu was opened and closed again.
TEST(DataEntryScenario, AChosenAnswerNeverChangesOnTheWheel) {
  auto sexo = testing::variable("sexo", "Uno", domain::FieldType::dropdown, true);
  sexo.choicesCatalog = Text("SEXO");
  const std::vector<domain::VariableDef> dictionary = longDictionary({sexo});
  const RecordID p001(Text("P001"));

  enum class Pick { mouse, keyboard, openedAndEscaped };
  struct Case {
    const char* name;
    Pick pick;
    OV storedAfterPick;
  };
  const Case cases[] = {
      {"a pick with the mouse", Pick::mouse, OV::text("Mujer")},
      {"a pick with the keyboard", Pick::keyboard, OV::text("Mujer")},
      {"a click that opens the menu and Escape", Pick::openedAndEscaped, OV::text("Hombre")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StudyWindowStandIn window(
        formStudy({subject("P001", {{Text("sexo"), OV::text("Hombre")}})}).withDictionary(dictionary));
    auto* form = new TimepointFormView(window.session, p001, Timepoint::basal);
    Shown shown(form);
    while (!form->isComplete()) QApplication::processEvents();
    QApplication::processEvents();
    auto* menu = editorOf<QComboBox>(*form, "sexo");
    ASSERT_NE(menu, nullptr);
    form->ensureWidgetVisible(menu);
    QApplication::processEvents();

    QTest::mouseClick(menu, Qt::LeftButton);  // opens the list, and focuses the menu
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->view()->isVisible(); }));
    QAbstractItemView* list = menu->view();
    switch (c.pick) {
      case Pick::mouse: {
        // The list ignores a release that comes too soon after it opened (a press-drag-release).
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QPoint at = list->visualRect(menu->model()->index(2, 0)).center();  // "Mujer"
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        break;
      }
      case Pick::keyboard:
        QTest::keyClick(list, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
        QTest::keyClick(menu, Qt::Key_Down);  // "Hombre" to "Mujer"
        break;
      case Pick::openedAndEscaped:
        QTest::keyClick(list, Qt::Key_Escape);
        break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
    ASSERT_TRUE(menu->hasFocus());
    ASSERT_EQ(window.document.observation(Text("sexo"), p001, std::nullopt), c.storedAfterPick);
    const std::size_t undoEntries = window.document.undoStack().size();

    QScrollBar* scroll = form->verticalScrollBar();
    const int before = scroll->value();
    for (int notch = 0; notch < 3; ++notch) wheel(menu, -1);
    EXPECT_GT(scroll->value(), before);  // the form scrolled on
    const int down = scroll->value();
    for (int notch = 0; notch < 2; ++notch) wheel(menu, 1);
    EXPECT_LT(scroll->value(), down);
    EXPECT_EQ(window.document.observation(Text("sexo"), p001, std::nullopt), c.storedAfterPick);
    EXPECT_EQ(menu->currentText(), QString::fromStdString(c.storedAfterPick.displayString()));
    EXPECT_EQ(window.document.undoStack().size(), undoEntries);
  }
}

// A long form with two choice menus over the catalog NIVEL, a switch and, last, a free text:
// the 48 numbers of `longDictionary` with the menus and the switch among them (after n23), or,
// with `choicesFirst`, the menus first.
domain::Study keyboardStudy(bool choicesFirst, domain::ObservationMap stored) {
  auto nivel = testing::variable("nivel", "Uno", domain::FieldType::dropdown, true);
  nivel.choicesCatalog = Text("NIVEL");
  auto grado = testing::variable("grado", "Uno", domain::FieldType::radio, true);
  grado.choicesCatalog = Text("NIVEL");
  auto activo = testing::variable("activo", "Uno", domain::FieldType::checkbox, true);
  auto comentario = testing::variable("comentario", "Dos", domain::FieldType::text, true);
  std::vector<domain::VariableDef> dictionary;
  if (choicesFirst) {
    dictionary = longDictionary({});
    dictionary.insert(dictionary.begin(), {nivel, grado});
  } else {
    dictionary = longDictionary({nivel, grado, activo});
  }
  dictionary.push_back(comentario);
  return formStudy({subject("P001", std::move(stored))})
      .withDictionary(dictionary)
      .withCatalogs({domain::Catalog{Text("NIVEL"), {Text("Bajo"), Text("Medio"), Text("Alto"), Text("Muy alto")}}});
}

// Whether the row of `variable` stands whole inside the form's view.
bool wholeInView(TimepointFormView& form, const char* variable) {
  FormFieldView* row = form.row(Text(variable));
  if (!row || row->isHidden()) return false;
  const QRect shown(row->mapTo(form.viewport(), QPoint(0, 0)), row->size());
  return form.viewport()->rect().contains(shown);
}

// Page Up, Page Down, Home and End are the keys that scroll: on a menu or a switch that keeps
// the keyboard after a pick they move the form and choose nothing. The arrows and typed letters
// still choose.
TEST(DataEntryScenario, PageKeysHomeAndEndScrollTheFormAndNeverChooseAnAnswer) {
  const RecordID p001(Text("P001"));
  StudyWindowStandIn window(keyboardStudy(false, {{Text("nivel"), OV::text("Alto")},
                                                  {Text("grado"), OV::text("Medio")},
                                                  {Text("activo"), OV::boolean(true)}}));
  auto* form = new TimepointFormView(window.session, p001, Timepoint::basal);
  Shown shown(form);
  while (!form->isComplete()) QApplication::processEvents();
  QApplication::processEvents();
  QScrollBar* scroll = form->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);

  struct Case {
    const char* variable;
    OV stored;
  };
  for (const Case& c : {Case{"nivel", OV::text("Alto")}, Case{"grado", OV::text("Medio")}, Case{"activo", OV::boolean(true)}}) {
    SCOPED_TRACE(c.variable);
    QWidget* editor = form->row(Text(c.variable))->editor();
    if (auto* toggle = editor->findChild<SwitchButton*>()) editor = toggle;
    form->ensureWidgetVisible(editor, 0, 80);
    editor->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(editor->hasFocus());
    ASSERT_TRUE(wholeInView(*form, c.variable));
    const auto shownValue = [&] {
      if (auto* menu = qobject_cast<QComboBox*>(editor)) return menu->currentText();
      return static_cast<SwitchButton*>(editor)->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    };
    const QString before = shownValue();

    const int start = scroll->value();
    ASSERT_GT(start, 0);
    ASSERT_LT(start, scroll->maximum());
    QTest::keyClick(editor, Qt::Key_PageDown);
    EXPECT_GT(scroll->value(), start);
    const int down = scroll->value();
    QTest::keyClick(editor, Qt::Key_PageUp);
    EXPECT_LT(scroll->value(), down);
    QTest::keyClick(editor, Qt::Key_End);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    QTest::keyClick(editor, Qt::Key_Home);
    EXPECT_EQ(scroll->value(), scroll->minimum());

    EXPECT_EQ(window.document.observation(Text(c.variable), p001, std::nullopt), c.stored);
    EXPECT_EQ(shownValue(), before);
    EXPECT_FALSE(window.document.canUndo());
    EXPECT_TRUE(editor->hasFocus());
  }

  // The arrows and typed letters still choose, on the field brought back into view first.
  auto* nivel = editorOf<QComboBox>(*form, "nivel");
  form->ensureWidgetVisible(nivel, 0, 80);
  nivel->setFocus(Qt::TabFocusReason);
  scroll->setValue(scroll->maximum());
  ASSERT_FALSE(wholeInView(*form, "nivel"));
  QTest::keyClick(nivel, Qt::Key_Down);
  EXPECT_EQ(window.document.observation(Text("nivel"), p001, std::nullopt), OV::text("Muy alto"));
  EXPECT_TRUE(wholeInView(*form, "nivel"));
  QTest::keyClicks(nivel, "b");
  EXPECT_EQ(window.document.observation(Text("nivel"), p001, std::nullopt), OV::text("Bajo"));
}

// The field with the keyboard is whole in view: reached with Tab from the timepoint picker or
// with Shift+Tab from the control after the screen (the sidebar's search in the window), moved
// to with Tab from a field at the edge of the view, or scrolled away from before a key acts on
// it. Nothing typed or picked goes into a field out of sight.
TEST(DataEntryScenario, TheFieldWithTheKeyboardIsWholeInView) {
  const RecordID p001(Text("P001"));
  StudyWindowStandIn window(keyboardStudy(true, {{Text("nivel"), OV::text("Alto")}}));
  auto* host = new QWidget();
  auto* layout = new QVBoxLayout(host);
  auto* detail = new PatientDetailView(window.session, p001, host);
  layout->addWidget(detail, 1);
  Shown shown(host);
  TimepointFormView* form = detail->form();
  ASSERT_NE(form, nullptr);
  while (!form->isComplete()) QApplication::processEvents();
  // The control after the screen in the order of Tab, as the sidebar's search is in the window.
  auto* after = new QLineEdit(host);
  layout->addWidget(after);
  after->show();
  QApplication::processEvents();
  QScrollBar* scroll = form->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  const auto focusedRow = [form]() -> FormFieldView* {
    QWidget* focused = QApplication::focusWidget();
    for (QWidget* w = focused; w; w = w->parentWidget()) {
      if (auto* row = qobject_cast<FormFieldView*>(w); row && form->isAncestorOf(row)) return row;
    }
    return nullptr;
  };
  const auto inForm = [&] { return focusedRow() != nullptr; };

  // Tab from the timepoint picker, the form scrolled to its end: the first menu comes into view,
  // and Up changes what the user sees.
  scroll->setValue(scroll->maximum());
  QWidget* segment = detail->findChild<QWidget*>(QStringLiteral("segment_BASAL"));
  ASSERT_NE(segment, nullptr);
  segment->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 20 && !inForm(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(inForm());
  EXPECT_EQ(focusedRow()->variable().variableName, Text("nivel"));
  EXPECT_TRUE(wholeInView(*form, "nivel"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(window.document.observation(Text("nivel"), p001, std::nullopt), OV::text("Medio"));
  EXPECT_TRUE(wholeInView(*form, "nivel"));

  // Shift+Tab from the search after the screen, the form at its top: the last field, the free
  // text, comes into view and takes what is typed.
  scroll->setValue(0);
  after->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 20 && !inForm(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_TRUE(inForm());
  EXPECT_EQ(focusedRow()->variable().variableName, Text("comentario"));
  EXPECT_TRUE(wholeInView(*form, "comentario"));
  QTest::keyClicks(QApplication::focusWidget(), "abc");
  EXPECT_EQ(window.document.observation(Text("comentario"), p001, std::nullopt), OV::text("abc"));

  // Tab from a field whose next one stands half below the bottom edge.
  auto* n10 = editorOf<QLineEdit>(*form, "n10");
  FormFieldView* n11 = form->row(Text("n11"));
  const int n11Top = n11->mapTo(form->widget(), QPoint(0, 0)).y();
  scroll->setValue(n11Top + n11->height() / 2 - form->viewport()->height());
  ASSERT_FALSE(wholeInView(*form, "n11"));
  ASSERT_TRUE(wholeInView(*form, "n10"));
  n10->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(n10, Qt::Key_Tab);
  ASSERT_EQ(focusedRow(), n11);
  EXPECT_TRUE(wholeInView(*form, "n11"));

  // A field the user scrolled away from (the wheel over the form) comes back before a key acts
  // on it.
  auto* comentario = editorOf<QPlainTextEdit>(*form, "comentario");
  comentario->setFocus(Qt::TabFocusReason);
  for (int notch = 0; notch < 40 && wholeInView(*form, "comentario"); ++notch) wheel(form->viewport(), 3);
  ASSERT_FALSE(wholeInView(*form, "comentario"));
  QTest::keyClicks(comentario, "d");
  EXPECT_TRUE(wholeInView(*form, "comentario"));
  EXPECT_EQ(window.document.observation(Text("comentario"), p001, std::nullopt), OV::text("abcd"));

  // A click focuses where the pointer is and moves nothing.
  FormFieldView* n20 = form->row(Text("n20"));
  scroll->setValue(n20->mapTo(form->widget(), QPoint(0, 0)).y() + n20->height() / 2 - form->viewport()->height());
  const int clickedAt = scroll->value();
  auto* n20Field = editorOf<QLineEdit>(*form, "n20");
  QTest::mouseClick(n20Field, Qt::LeftButton, {}, QPoint(5, 3));
  ASSERT_TRUE(n20Field->hasFocus());
  EXPECT_EQ(scroll->value(), clickedAt);
}

// A long form of numbers, with a date field ("dia") among them, in a narrow shown form.
struct NarrowLongForm {
  NarrowLongForm()
      : window(formStudy({subject("P001")}).withDictionary(
            longDictionary({testing::variable("dia", "Uno", domain::FieldType::date, true)}))),
        form(new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal)),
        shown(form) {
    form->resize(560, 420);
    while (!form->isComplete()) QApplication::processEvents();
    QApplication::processEvents();
  }
  QLabel* warningOf(const char* variable) const {
    return form->row(Text(variable))->findChild<QLabel*>(QStringLiteral("warning"));
  }
  StudyWindowStandIn window;
  TimepointFormView* form;
  Shown shown;
};

// A word longer than the form (a pasted run of characters) breaks inside the form instead of
// pushing the form, and every field with it, past the window's right edge.
TEST(DataEntryScenario, AWarningWithAWordLongerThanTheFormWrapsInsideIt) {
  NarrowLongForm f;
  TimepointFormView* form = f.form;
  auto* n10 = editorOf<QLineEdit>(*form, "n10");
  form->ensureWidgetVisible(n10);
  n10->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(n10, QString(160, QLatin1Char('x')));
  QApplication::processEvents();
  QLabel* warning = f.warningOf("n10");
  ASSERT_NE(warning, nullptr);
  ASSERT_TRUE(warning->isVisible());
  EXPECT_LE(form->widget()->width(), form->viewport()->width()) << "the form is wider than its view";
  const QRect warningRect(warning->mapTo(form->viewport(), QPoint(0, 0)), warning->size());
  const QRect fieldRect(n10->mapTo(form->viewport(), QPoint(0, 0)), n10->size());
  EXPECT_LE(warningRect.right(), form->viewport()->width() - 1);
  EXPECT_LE(fieldRect.right(), form->viewport()->width() - 1);
  EXPECT_GE(warning->height(), 2 * warning->fontMetrics().lineSpacing()) << "the word was not broken";
}

// A warning that appears under the field with the keyboard at the bottom of the view, or under
// the last field of a form scrolled to its end, is not left under the form's bottom edge.
TEST(DataEntryScenario, AWarningAtTheBottomOfTheViewStaysInView) {
  NarrowLongForm f;
  TimepointFormView* form = f.form;
  QScrollBar* scroll = form->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);

  // The field with the keyboard at the bottom of the view (the view not at its end): a day that
  // is none, confirmed with Return.
  FormFieldView* dia = form->row(Text("dia"));
  scroll->setValue(dia->mapTo(form->widget(), QPoint(0, 0)).y() + dia->height() - form->viewport()->height() + 2);
  ASSERT_TRUE(wholeInView(*form, "dia"));
  ASSERT_LT(scroll->value(), scroll->maximum());
  QLineEdit* day = editorOf<DateFieldEditor>(*form, "dia")->textField();
  day->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(day, QStringLiteral("2024-13-45"));
  QTest::keyClick(day, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_NE(f.warningOf("dia"), nullptr);
  ASSERT_TRUE(f.warningOf("dia")->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return wholeInView(*form, "dia"); }, 1000)) << "its warning is under the edge";

  // The last field, the form at its end, the keyboard elsewhere: a value that is no number
  // arrives (an undo, a reload) and its warning, of more than one line, shows under the field.
  scroll->setValue(scroll->maximum());
  day->clearFocus();
  f.window.document.setObservation(
      OV::text("no es un número sino una frase larga que ocupa más de una línea del formulario, y aún sigue un buen "
               "trecho"),
      Text("n47"), RecordID(Text("P001")), std::nullopt);
  QApplication::processEvents();
  ASSERT_NE(f.warningOf("n47"), nullptr);
  ASSERT_TRUE(f.warningOf("n47")->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return wholeInView(*form, "n47"); }, 1000)) << "the last warning is under the edge";
}

// A dictionary that names a variable twice gives two rows bound to one cell, and no save can
// write it: both rows say so, above any warning about the value.
TEST(DataEntryScenario, RowsBoundToARepeatedNameAreMarked) {
  domain::Study study = formStudy({subject("P001", {{Text("peso"), OV::numeric(150)}})});
  std::vector<domain::VariableDef> dictionary = study.dictionary();
  domain::VariableDef again = *study.variable(Text("peso"));
  again.fieldLabel = Text("Peso otra vez");
  dictionary.push_back(again);
  StudyWindowStandIn window(study.withDictionary(dictionary));
  auto* form = new TimepointFormView(window.session, RecordID(Text("P001")), Timepoint::basal);
  Shown shown(form);
  const QString mark = QString::fromUtf8(
      "Otra variable del diccionario se llama también peso: no se podrá guardar hasta que cada variable tenga un "
      "nombre único.");
  int marked = 0;
  for (FormFieldView* row : form->findChildren<FormFieldView*>()) {
    SCOPED_TRACE(row->variable().fieldLabel.str());
    if (row->variable().variableName == Text("peso")) {
      ++marked;
      EXPECT_TRUE(row->isVisible());
      EXPECT_EQ(row->warningText(), mark + QString::fromUtf8("\nMáximo permitido: 120"));
    } else {
      EXPECT_FALSE(row->warningText().contains(mark));
    }
  }
  EXPECT_EQ(marked, 2);
}

TEST(DataEntryScenario, WritingWhatTheFieldShowsRecordsNothing) {
  const RecordID p001(Text("P001"));
  StudyWindowStandIn window(formStudy({subject("P001", {{Text("extra"), OV::numeric(4)}})}));
  auto* form = new TimepointFormView(window.session, p001, Timepoint::basal);
  Shown shown(form);
  auto* sexo = editorOf<QComboBox>(*form, "sexo");
  auto* peso = editorOf<QLineEdit>(*form, "peso");
  ASSERT_TRUE(sexo && peso);

  // "—" picked again on a menu with nothing stored; blanks typed into an empty number field
  // (they read as the empty value) and erased again.
  sexo->setFocus();
  Q_EMIT sexo->activated(0);
  peso->setFocus();
  QTest::keyClicks(peso, "  ");
  QTest::keyClick(peso, Qt::Key_Backspace);
  QTest::keyClick(peso, Qt::Key_Backspace);
  form->setFocus();
  EXPECT_FALSE(window.document.canUndo());
  EXPECT_FALSE(window.document.isDirty());
  EXPECT_EQ(window.document.subject(p001)->basalObservations().count(Text("sexo")), 0u);
  EXPECT_EQ(window.document.subject(p001)->basalObservations().count(Text("peso")), 0u);
  EXPECT_TRUE(window.document.subject(p001)->visits().empty());
  window.scheduler.advance(60s);
  EXPECT_EQ(window.saves, 0);

  // A number stored in a menu field shows "—": picking "—" again leaves the number alone.
  window.document.replace(window.document.study().withSubjects(
      domain::SubjectList({subject("P001", {{Text("sexo"), OV::numeric(3)}})})));
  ASSERT_EQ(sexo->currentText(), QStringLiteral("—"));
  Q_EMIT sexo->activated(0);
  EXPECT_FALSE(window.document.canUndo());
  EXPECT_EQ(window.document.observation("sexo", p001, std::nullopt), OV::numeric(3));
  // A real pick still stores.
  Q_EMIT sexo->activated(2);
  EXPECT_EQ(window.document.observation("sexo", p001, std::nullopt), OV::text("Mujer"));
  EXPECT_EQ(window.undoLabels(), (std::vector<std::string>{"Editar sexo"}));

  // A date stored with its time shows its day: picking that day stores nothing, another day
  // stores as usual.
  const OV withTime = OV::text("2024-03-05T10:00:00Z");
  window.document.replace(window.document.study().withSubjects(domain::SubjectList(
      {subject("P001", {}, {domain::Visit{Timepoint::basal, {{Text("fecha"), withTime}}}})})));
  auto* date = editorOf<DateFieldEditor>(*form, "fecha");
  ASSERT_NE(date, nullptr);
  ASSERT_EQ(date->displayedText(), QStringLiteral("2024-03-05"));
  auto pick = [&](QDate day) {
    date->openCalendar();
    date->calendar()->setSelectedDate(day);
    QTest::keyClick(date->calendar()->findChild<QAbstractItemView*>(), Qt::Key_Return);
  };
  pick(QDate(2024, 3, 5));
  EXPECT_FALSE(window.document.canUndo());
  EXPECT_EQ(window.document.observation("fecha", p001, Timepoint::basal), withTime);
  pick(QDate(2024, 3, 6));
  EXPECT_EQ(window.document.observation("fecha", p001, Timepoint::basal), OV::text("2024-03-06"));
  EXPECT_EQ(window.undoLabels(), (std::vector<std::string>{"Editar fecha"}));
}

TEST(DataEntryScenario, TheUndoKeysInAFocusedFieldStepTheDocumentsHistory) {
  // With the window's "Deshacer" / "Rehacer" actions (as the document window has them) and
  // without any: either way the keys reach the document, never the field's own undo.
  for (const bool windowActions : {true, false}) {
    SCOPED_TRACE(windowActions ? "window actions" : "no window actions");
    const RecordID p001(Text("P001"));
    StudyWindowStandIn window(formStudy());
    auto* form = new TimepointFormView(window.session, p001, Timepoint::basal);
    int undos = 0;
    int redos = 0;
    if (windowActions) {
      auto* undo = new QAction(QStringLiteral("Deshacer"), form);
      undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
      QObject::connect(undo, &QAction::triggered, [&] {
        ++undos;
        window.document.undo();
      });
      auto* redo = new QAction(QStringLiteral("Rehacer"), form);
      redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
      QObject::connect(redo, &QAction::triggered, [&] {
        ++redos;
        window.document.redo();
      });
      form->addAction(undo);
      form->addAction(redo);
    }
    Shown shown(form);
    auto* peso = editorOf<QLineEdit>(*form, "peso");
    peso->setFocus();
    QTest::keyClicks(peso, "72");
    ASSERT_EQ(window.undoLabels(), (std::vector<std::string>{"Editar peso", "Editar peso"}));

    QTest::keyClick(peso, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.document.observation("peso", p001, std::nullopt), OV::numeric(7));
    EXPECT_EQ(peso->text(), QStringLiteral("7"));
    QTest::keyClick(peso, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.document.observation("peso", p001, std::nullopt), OV::empty());
    EXPECT_EQ(peso->text(), QString());
    EXPECT_FALSE(window.document.canUndo());
    EXPECT_EQ(window.document.redoStack().size(), 2u);
    QTest::keyClick(peso, Qt::Key_Z, Qt::ControlModifier);  // nothing left: nothing happens
    EXPECT_EQ(window.document.redoStack().size(), 2u);

    QTest::keyClick(peso, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(peso, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.document.observation("peso", p001, std::nullopt), OV::numeric(72));
    EXPECT_EQ(peso->text(), QStringLiteral("72"));
    EXPECT_EQ(window.undoLabels(), (std::vector<std::string>{"Editar peso", "Editar peso"}));
    EXPECT_FALSE(window.document.canRedo());

    // The free-text field too; typing after an undo is a new edit as usual.
    auto* nota = editorOf<QPlainTextEdit>(*form, "nota");
    nota->setFocus();
    QTest::keyClicks(nota, "ab");
    QTest::keyClick(nota, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.document.observation("nota", p001, Timepoint::basal), OV::text("a"));
    EXPECT_EQ(nota->toPlainText(), QStringLiteral("a"));
    QTest::keyClick(nota, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.document.observation("nota", p001, Timepoint::basal), OV::text("ab"));
    EXPECT_EQ(nota->toPlainText(), QStringLiteral("ab"));
    if (windowActions) {
      EXPECT_EQ(undos, 4);  // the window's actions, not the field, took the keys
      EXPECT_EQ(redos, 3);
    }

    // The field's context menu: its undo and redo entries step the document's history too.
    auto fromMenu = [&](QWidget* field, const char* entry) {
      Q_EMIT field->customContextMenuRequested(QPoint(4, 4));
      auto* menu = field->findChild<QMenu*>(QStringLiteral("fieldContextMenu"));
      ASSERT_NE(menu, nullptr);
      QAction* action = menu->findChild<QAction*>(QString::fromLatin1(entry));
      ASSERT_NE(action, nullptr);
      EXPECT_TRUE(action->isEnabled());
      action->trigger();
      menu->close();
      QApplication::processEvents();
    };
    // The document's last step was the text's "b", wherever the menu is opened.
    fromMenu(peso, "edit-undo");
    EXPECT_EQ(window.document.observation("nota", p001, Timepoint::basal), OV::text("a"));
    EXPECT_EQ(window.document.observation("peso", p001, std::nullopt), OV::numeric(72));
    EXPECT_EQ(peso->text(), QStringLiteral("72"));
    fromMenu(nota, "edit-redo");
    EXPECT_EQ(window.document.observation("nota", p001, Timepoint::basal), OV::text("ab"));
    EXPECT_FALSE(window.document.canRedo());
    EXPECT_EQ(window.document.undoStack().size(), 4u);
  }
}

}  // namespace
}  // namespace sarvel::app
