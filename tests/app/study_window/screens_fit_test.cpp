// The real screens of a study window in a 1280 x 800 window: the dictionary's columns within
// the table's width, the subject table's long record-id title cut before its sort arrow, and
// the timepoint picker's labels whole, on more rows when the terminal takes room.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QStyleOptionToolButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <set>

#include "app/data_entry/patient_detail_view.h"
#include "app/platform/app_style.h"
#include "app/study_window/editor_chrome.h"
#include "app/study_window/editor_panel.h"
#include "app/study_window/ide_chrome_button.h"
#include "tests/app/data_entry/data_entry_fixtures.h"
#include "tests/app/study_window/real_study_window.h"

namespace sarvel::app {
namespace {

using kernel::Text;

using ScreensFit = testing::RealStudyWindow;

TEST_F(ScreensFit, TheDictionarysColumnsLieWithinTheTableAsRoomAllows) {
  const int minimums[] = {160, 200, 120, 100, 100, 140, 80};
  const int ideals[] = {200, 280, 160, 120, 120, 200, 80};
  struct Case {
    const char* name;
    int windowWidth;
    bool terminal;
    enum { betweenMinimumAndIdeal, ideal, minimum } widths;
  };
  const Case cases[] = {
      {"1280 wide", 1280, false, Case::betweenMinimumAndIdeal},
      {"1800 wide", 1800, false, Case::ideal},
      {"1280 wide with the terminal", 1280, true, Case::minimum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(testing::formStudy(), c.windowWidth);
    view->session().setSelection(SidebarSelection::of(SidebarSelection::Kind::dictionary));
    if (c.terminal) view->toggleTerminal();
    settle();
    auto* table = view->findChild<QTableView*>(QStringLiteral("dictionaryTable"));
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    const int room = table->viewport()->width();
    int total = 0;
    for (int column = 0; column < header->count(); ++column) {
      SCOPED_TRACE(column);
      const int size = header->sectionSize(column);
      total += size;
      EXPECT_GE(size, minimums[column]);
      switch (c.widths) {
        case Case::ideal: EXPECT_EQ(size, ideals[column]); break;
        case Case::minimum: EXPECT_EQ(size, minimums[column]); break;
        case Case::betweenMinimumAndIdeal: EXPECT_LE(size, ideals[column]); break;
      }
    }
    if (c.widths == Case::minimum) {
      EXPECT_GT(total, room) << "no room for the minimums: the table scrolls sideways";
      EXPECT_GT(table->horizontalScrollBar()->maximum(), 0);
    } else {
      // "Catálogo / rango" and "Identifier" are on screen without scrolling sideways.
      EXPECT_LE(total, room);
      EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
      EXPECT_LE(header->sectionViewportPosition(6) + header->sectionSize(6), room);
    }
    if (c.widths == Case::betweenMinimumAndIdeal) {
      EXPECT_EQ(total, room) << "the room is shared out, none left over";
      // A column the user drags keeps its width while the rows change under it.
      header->resizeSection(1, 320);
      QTest::keyClicks(view->findChild<QLineEdit*>(QStringLiteral("dictionarySearch")), QStringLiteral("e"));
      document->addVariable(testing::variable("nuevo", "Demografía", domain::FieldType::text, true));
      settle();
      EXPECT_EQ(header->sectionSize(1), 320);
    }
    view.reset();
  }
}

// Records what the style is asked to draw for a header: each section's title with the font it
// is drawn in, and each sort arrow.
class HeaderRecorder final : public QProxyStyle {
 public:
  HeaderRecorder() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  struct Label {
    int section;
    QString text;
    QRect rect;
    int textWidth;
  };
  mutable std::vector<Label> labels;
  mutable std::vector<QRect> arrows;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_HeaderLabel) {
      if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
        labels.push_back({header->section, header->text, header->rect,
                          QFontMetrics(painter->font()).horizontalAdvance(header->text)});
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_IndicatorHeaderArrow) arrows.push_back(option->rect);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

TEST_F(ScreensFit, ALongRecordIdTitleEndsInAnEllipsisBeforeTheSortArrow) {
  domain::Study study = testing::formStudy();
  auto dictionary = study.dictionary();
  dictionary[0].fieldLabel = Text("Nombre completo del participante");
  open(study.withDictionary(dictionary));
  auto* table = view->findChild<QTableView*>(QStringLiteral("subjectTable"));
  ASSERT_NE(table, nullptr);
  QHeaderView* header = table->horizontalHeader();
  ASSERT_TRUE(header->isSortIndicatorShown());
  ASSERT_EQ(header->sortIndicatorSection(), 0);
  const QString title = header->model()->headerData(0, Qt::Horizontal).toString();
  ASSERT_EQ(title, QStringLiteral("NOMBRE COMPLETO DEL PARTICIPANTE"));

  auto* recorder = new HeaderRecorder;  // owned by the application while set
  QApplication::setStyle(recorder);
  for (const int width : {150, 220}) {  // the ideal width, and a drag wider that is still short
    SCOPED_TRACE(width);
    header->resizeSection(0, width);
    recorder->labels.clear();
    recorder->arrows.clear();
    (void)header->grab();
    const auto label = std::find_if(recorder->labels.begin(), recorder->labels.end(),
                                    [](const HeaderRecorder::Label& l) { return l.section == 0; });
    ASSERT_NE(label, recorder->labels.end());
    ASSERT_EQ(recorder->arrows.size(), 1u);
    EXPECT_TRUE(label->text.endsWith(QChar(0x2026))) << label->text.toStdString();
    EXPECT_TRUE(title.startsWith(label->text.chopped(1))) << label->text.toStdString();
    EXPECT_LE(label->rect.left() + label->textWidth, recorder->arrows.front().left())
        << "the title runs under the arrow";
  }
  AppStyle::install();  // the application's own style again, for the tests that follow
}

TEST_F(ScreensFit, EveryTimepointLabelShowsWholeOnMoreRowsWhenTheTerminalTakesRoom) {
  open(testing::formStudy());
  view->session().pushSubject(domain::RecordID(Text("P001")));
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "with the terminal" : "without the terminal");
    if (terminal) view->toggleTerminal();
    settle();
    auto* detail = qobject_cast<PatientDetailView*>(view->editor()->stackedDetail());
    ASSERT_NE(detail, nullptr);
    QWidget* bar = detail->findChild<QWidget*>(QStringLiteral("timepointPicker"));
    ASSERT_NE(bar, nullptr);
    std::set<int> rows;
    QRegion covered;
    for (const domain::Timepoint& tp : document->study().timepoints()) {
      auto* segment = detail->findChild<QToolButton*>(QStringLiteral("segment_") + QString::fromStdString(tp.id.str()));
      ASSERT_NE(segment, nullptr);
      const QString label = QString::fromStdString(tp.label ? tp.label->str() : tp.id.str());
      SCOPED_TRACE(label.toStdString() + " shows " + segment->text().toStdString());
      // The width the segment needs for the whole label, in the weight it is drawn in.
      QFont font = segment->font();
      if (segment->isChecked()) font.setWeight(QFont::DemiBold);
      QStyleOptionToolButton option;
      option.initFrom(segment);
      option.text = label;
      const int needed = segment->style()
                             ->sizeFromContents(QStyle::CT_ToolButton, &option,
                                                QSize(QFontMetrics(font).horizontalAdvance(label), segment->height()),
                                                segment)
                             .width();
      EXPECT_EQ(segment->text(), label);
      EXPECT_LE(needed, segment->width());
      // Inside the bar, and over no other segment.
      EXPECT_TRUE(bar->rect().contains(segment->geometry()));
      EXPECT_FALSE(covered.intersects(segment->geometry()));
      covered += segment->geometry();
      rows.insert(segment->y());
    }
    // One row while there is room for every label; beside the terminal, more.
    EXPECT_EQ(rows.size() > 1, terminal) << rows.size() << " rows";
  }
}

// The smallest window, 1024 x 768, with the terminal shown: the editor's bar and a subject's
// header hold every button, label and the search box side by side, none over another, and a
// text cut for room is whole in its tooltip.
TEST_F(ScreensFit, AtTheSmallestWindowWithTheTerminalNothingInTheBarsIsCutOrCovered) {
  // A subject with a note at every timepoint: "16 observaciones · 8 timepoints".
  std::vector<domain::Visit> visits;
  for (const domain::Timepoint& tp : domain::Timepoint::standard()) {
    visits.push_back(domain::Visit{tp, {{Text("nota"), domain::ObservationValue::text("sí")},
                                        {Text("fecha"), domain::ObservationValue::text("2024-03-05")}}});
  }
  struct Case {
    const char* name;
    bool sidebar;
    domain::Subject subject;
  };
  const Case cases[] = {
      {"sidebar shown", true, testing::subject("P001")},
      {"sidebar hidden", false, testing::subject("P001")},
      {"a long record id", true, testing::subject("HOSPITAL-CLINIC-2024-000123")},
      {"a long subtitle", true, testing::subject("P001", {}, visits)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(testing::formStudy({c.subject}), 1024);
    view->resize(1024, 768);
    view->toggleTerminal();
    if (!c.sidebar) view->setSidebarVisible(false);
    view->session().pushSubject(c.subject.id());
    settle();

    // The bar: the search box beside the buttons, within the bar.
    EditorChrome* chrome = view->editor()->chrome();
    const QRect box = chrome->searchBox()->geometry();
    EXPECT_TRUE(chrome->rect().contains(box));
    for (QWidget* button : std::initializer_list<QWidget*>{chrome->showSidebarButton(), chrome->undoButton(),
                                                           chrome->redoButton(), chrome->saveButton(),
                                                           chrome->exportButton()}) {
      if (button->isHidden()) continue;
      SCOPED_TRACE(button->objectName().toStdString());
      EXPECT_FALSE(box.intersects(button->geometry())) << "the search box covers the button";
    }

    // The subject's header: the record id and its counts give way to the two actions.
    auto* detail = qobject_cast<PatientDetailView*>(view->editor()->stackedDetail());
    ASSERT_NE(detail, nullptr);
    auto* header = detail->findChild<QWidget*>(QStringLiteral("detailHeader"));
    ASSERT_NE(header, nullptr);
    QRegion taken;
    for (const char* name : {"back", "title", "subtitle", "export", "save"}) {
      auto* part = header->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(part, nullptr) << name;
      const QRect at(part->mapTo(header, QPoint(0, 0)), part->size());
      EXPECT_TRUE(header->rect().contains(at)) << name << " leaves the header";
      if (std::string_view(name) != "subtitle") {  // the subtitle lies under the title
        EXPECT_FALSE(taken.intersects(at)) << name << " lies over another part";
        taken += at;
      }
      if (auto* label = qobject_cast<QLabel*>(part)) {
        const bool whole = label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
        EXPECT_TRUE(whole || label->toolTip() == label->text()) << name << " is cut and says no more";
      }
    }
    auto* subtitle = header->findChild<QLabel*>(QStringLiteral("subtitle"));
    auto* exportButton = header->findChild<QWidget*>(QStringLiteral("export"));
    EXPECT_LE(subtitle->mapTo(header, QPoint(subtitle->width(), 0)).x(), exportButton->mapTo(header, QPoint(0, 0)).x())
        << "the subtitle runs under the export button";
  }
}

}  // namespace
}  // namespace sarvel::app
