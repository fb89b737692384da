/*
 * Checks that once Qt's Spanish translations are installed, Qt's standard dialog buttons and its
 * non-native file dialog show Spanish text; the translator is then removed and deleted.
 */
#include "app/shell/interface_language.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace sarvel::app {
namespace {

// Qt's own dialogs and standard buttons speak the interface's Spanish.
TEST(InterfaceLanguage, QtsOwnButtonsAndDialogsAreSpanish) {
  // A null result means the Spanish translations could not be installed, so the test stops here.
  QTranslator* translator = installQtTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "Qt's Spanish translations are not installed";
  {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    // Some platform themes add mnemonics ("&Aceptar").
    auto text = [&buttons](QDialogButtonBox::StandardButton which) {
      return buttons.button(which)->text().remove(QLatin1Char('&'));
    };
    EXPECT_EQ(text(QDialogButtonBox::Ok), QStringLiteral("Aceptar"));
    EXPECT_EQ(text(QDialogButtonBox::Cancel), QStringLiteral("Cancelar"));
    EXPECT_EQ(text(QDialogButtonBox::Open), QStringLiteral("Abrir"));
    QFileDialog dialog;
    // Only Qt's own dialog is built from child widgets that findChild can look up by object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("Ver en:"));
  }
  // The block above ends first, so the buttons and the dialog are destroyed before the translator
  // is removed.
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace
}  // namespace sarvel::app
