// Shared main of the app's test executables: a QApplication on the offscreen platform (no
// display needed), throw-away settings and standard paths, and the style and theme palette
// the application uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/platform/app_style.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings and every standard location go to a folder of this run, removed at the end.
  QTemporaryDir home;
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8().constData(), 1);
  setenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8().constData(), 1);
  // Not Qt's test mode: it sends every run to one shared ~/.qttest folder, where test executables
  // running side by side would read each other's settings.
  setenv("HOME", home.path().toUtf8().constData(), 1);
  QApplication app(argc, argv);
  sarvel::app::AppStyle::install();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
