// The variable editor's menus (field type, frequency, catalog) change only on the user's
// pick: a wheel over one, focused or not, changes nothing in the draft.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "app/design/variable_editor_sheet.h"
#include "tests/app/support/wheel_events.h"

namespace sarvel::app {
namespace {

using testing::wheel;

TEST(VariableEditorWheel, AWheelOverAMenuFocusedOrNotLeavesTheDraftAsItWas) {
  const std::vector<domain::Catalog> catalogs = {domain::Catalog{kernel::Text("SEXO"), {kernel::Text("H")}},
                                                 domain::Catalog{kernel::Text("GRADO"), {kernel::Text("I")}}};
  VariableEditorSheet sheet(VariableEditorState::adding("Demografía"), catalogs, [] {},
                            [](const VariableEditorState&, const VariableDraft&) {});
  sheet.show();
  QApplication::setActiveWindow(&sheet);
  sheet.findChild<QLineEdit*>(QStringLiteral("variableName"))->setFocus();
  const VariableDraft before = sheet.draft();
  for (const char* name : {"fieldType", "frequency", "choicesCatalog"}) {
    SCOPED_TRACE(name);
    auto* menu = sheet.findChild<QComboBox*>(QString::fromLatin1(name));
    ASSERT_NE(menu, nullptr);
    const int index = menu->currentIndex();
    wheel(menu, -1);
    wheel(menu, -1);
    wheel(menu, 1);
    EXPECT_EQ(menu->currentIndex(), index);
    EXPECT_FALSE(menu->hasFocus());

    // Opened with a click and closed with Escape, the menu keeps the focus, not the wheel.
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->view()->isVisible(); }));
    QTest::keyClick(menu->view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->view()->isVisible(); }));
    ASSERT_TRUE(menu->hasFocus());
    wheel(menu, -1);
    wheel(menu, 1);
    wheel(menu, 1);
    EXPECT_EQ(menu->currentIndex(), index);
  }
  EXPECT_TRUE(sheet.draft() == before);
  sheet.dismiss();
}

}  // namespace
}  // namespace sarvel::app
