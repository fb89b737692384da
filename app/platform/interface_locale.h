#pragma once
// The interface speaks one language. Widgets that write words of their own (a calendar's
// month and day names) take it from here, never from the process's locale: the machine may
// run in another language, or in none (LANG=C), and the rest of the form is Spanish all the
// same. The process's default locale is left alone, because numbers typed into the form are
// read as they always have been.
#include <QLocale>
#include <QString>

namespace sarvel::app {

// The language of the interface, as Qt's translation files name it.
inline constexpr const char* kInterfaceLanguage = "es";

// The locale of an interface language ("es", "ca", "en"); the interface's own by default.
QLocale interfaceLocale(const QString& language = QLatin1String(kInterfaceLanguage));

}  // namespace sarvel::app
