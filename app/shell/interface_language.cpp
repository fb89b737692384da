/*
 * Loads Qt's own translations for the interface language and installs them, handing the translator
 * to the application, or deletes it when either step fails.
 */
#include "app/shell/interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace sarvel::app {

QTranslator* installQtTranslations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_%1").arg(QLatin1String(kInterfaceLanguage)),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // A translator that failed to load or to install is deleted here rather than left behind as a
    // child of the application.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace sarvel::app
