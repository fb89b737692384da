#pragma once
// The interface speaks Spanish, and so do Qt's own dialogs and standard buttons ("Ver en:",
// "Abrir", "Cancelar", "Aceptar") once Qt's translations for that language are loaded.
#include "app/platform/interface_locale.h"

class QCoreApplication;
class QTranslator;

namespace sarvel::app {

// Loads Qt's translations for the interface language from Qt's translations folder and installs
// them on `application` (which owns them). Null when they are not installed; the dialogs then
// stay in Qt's own English.
QTranslator* installQtTranslations(QCoreApplication& application);

}  // namespace sarvel::app
