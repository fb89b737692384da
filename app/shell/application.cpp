#include "app/shell/application.h"

#include <QApplication>
#include <QLabel>

namespace sarvel::app {

// The frame the application grows in; the welcome window and the document windows come next.
int runApplication(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sarvel"));
  QApplication::setApplicationVersion(QStringLiteral(SARVEL_VERSION));
  QLabel label(QStringLiteral("Sarvel"));
  label.resize(740, 460);
  label.show();
  return QApplication::exec();
}

}  // namespace sarvel::app
