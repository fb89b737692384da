// A guarded editor never changes on the mouse wheel, focused or not, nor on the keys that
// scroll: they scroll the scroll area around the editor, and the arrows still choose.
#include "app/platform/wheel_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "tests/app/support/wheel_events.h"

namespace sarvel::app {
namespace {

using testing::wheel;

struct Editor {
  const char* name;
  std::function<QWidget*(QWidget*)> make;
  std::function<QString(QWidget*)> value;
};

TEST(WheelGuard, TheWheelAndTheKeysThatScrollMoveTheAreaAroundAnEditorAndTheArrowsStillChoose) {
  const std::vector<Editor> editors = {
      {"combo box",
       [](QWidget* parent) {
         auto* combo = new QComboBox(parent);
         combo->addItems({QStringLiteral("—"), QStringLiteral("Hombre"), QStringLiteral("Mujer")});
         combo->setCurrentIndex(1);  // the wheel could move either way
         return combo;
       },
       [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
      {"spin box",
       [](QWidget* parent) {
         auto* spin = new QSpinBox(parent);
         spin->setValue(5);
         return spin;
       },
       [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); }},
      {"date field", [](QWidget* parent) { return new QDateEdit(QDate(2024, 3, 5), parent); },
       [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }},
  };
  for (const Editor& kind : editors) {
    SCOPED_TRACE(kind.name);
    auto area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(true);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* other = new QSpinBox(content);  // something else to hold the focus
    column->addWidget(other);
    for (int i = 0; i < 20; ++i) column->addWidget(new QLabel(QStringLiteral("Fila %1").arg(i), content));
    QWidget* editor = kind.make(content);
    WheelGuard::install(editor);
    WheelGuard::install(editor);  // twice changes nothing
    column->addWidget(editor);
    for (int i = 0; i < 40; ++i) column->addWidget(new QLabel(QStringLiteral("Fila %1").arg(i), content));
    area->setWidget(content);
    area->resize(300, 200);
    area->show();
    QApplication::setActiveWindow(area.get());
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(editor->focusPolicy(), Qt::StrongFocus);

    const QString before = kind.value(editor);
    const int top = area->verticalScrollBar()->value();
    wheel(editor, -1);
    wheel(editor, -1);
    EXPECT_EQ(kind.value(editor), before);
    EXPECT_FALSE(editor->hasFocus());  // the wheel gives no focus either
    const int scrolled = area->verticalScrollBar()->value();
    EXPECT_GT(scrolled, top);
    wheel(editor, 1);
    EXPECT_LT(area->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(kind.value(editor), before);

    // Focused by the user (as after a pick), the editor still leaves the wheel to the area.
    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    area->verticalScrollBar()->setValue(0);
    wheel(editor, -1);
    wheel(editor, -1);
    EXPECT_EQ(kind.value(editor), before);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(editor->hasFocus());

    // The keys that scroll, scroll the area and choose nothing: Page Up and Page Down, and Home
    // and End on a menu (an editor holding text keeps them for its cursor).
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);
    QTest::keyClick(editor, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(editor, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Home);
    if (qobject_cast<QComboBox*>(editor)) {
      QTest::keyClick(editor, Qt::Key_End);
      EXPECT_EQ(bar->value(), bar->maximum());
      QTest::keyClick(editor, Qt::Key_Home);
      EXPECT_EQ(bar->value(), 0);
    }
    EXPECT_EQ(kind.value(editor), before);
    EXPECT_TRUE(editor->hasFocus());

    // The keyboard still chooses.
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_NE(kind.value(editor), before);
  }
}

}  // namespace
}  // namespace sarvel::app
