// A window holding only the terminal panel, run the way the study window runs it (tabs
// created, focused and closed through the workspace, the panel rebuilt for every revision),
// for looking at the terminal under a virtual display:
//   bench_app_terminal_panel_preview FOLDER [WORKBOOK] [--dark]
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QStyleFactory>
#include <memory>

#include "app/platform/screen_registry.h"
#include "core/kernel/uuid.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"

using namespace sarvel;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // The application sets this theme when the desktop names none; so does this window.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
    QIcon::setThemeName(QStringLiteral("breeze"));
  const QStringList args = QApplication::arguments();
  // `--dark` sets six palette roles to fixed dark colours for the whole application.
  if (args.contains(QStringLiteral("--dark"))) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(24, 24, 26));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
  }
  QStringList positional;
  // Arguments starting with "--" are flags and can appear anywhere; the rest are positional: the
  // first is the folder (the home folder when absent), the second the workbook.
  for (int i = 1; i < args.size(); ++i)
    if (!args[i].startsWith(QStringLiteral("--"))) positional << args[i];
  const std::filesystem::path folder = positional.value(0, QDir::homePath()).toStdString();
  std::optional<std::filesystem::path> workbook;
  if (positional.size() > 1) workbook = positional[1].toStdString();
  // The study name is the workbook's file name without its extension: "visitas.xlsx" gives
  // "visitas".
  const std::string studyName = workbook ? workbook->stem().string() : "Sin archivo";

  app::registerScreens();
  // One workspace, under a random id, outlives every rebuilt panel, so tabs persist across
  // revisions.
  auto workspace = std::make_shared<terminal::SarvelTerminalWorkspace>(
      kernel::Uuid::random().toString(), std::make_shared<terminal::SarvelAgentGuidanceInstaller>());

  QWidget window;
  window.setWindowTitle(QStringLiteral("Terminal"));
  window.resize(1000, 640);
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  auto* editor = new QLabel(QStringLiteral("Editor"), &window);
  editor->setAlignment(Qt::AlignCenter);
  editor->setFixedWidth(360);
  row->addWidget(editor);
  QPointer<QWidget> panel;
  int revision = 0;
  // Declared before it is assigned so the callbacks built inside it can call it again through the
  // captured reference.
  std::function<void()> rebuild;
  rebuild = [&] {
    // Deleted later, not at once, because rebuild runs from the old panel's own callbacks while
    // that panel is still in use.
    if (panel) panel->deleteLater();
    ++revision;
    auto& factories = app::ScreenFactories::shared();
    panel = factories.terminalPanel(
        workspace, revision, workbook, studyName, folder,
        [&] {
          workspace->createTerminalTab(folder, workbook, studyName);
          rebuild();
        },
        [&](const std::string& id) {
          workspace->focusTerminalTab(id, workbook, studyName);
          rebuild();
        },
        [&](const std::string& id) {
          // The session is ended before its tab is removed from the workspace.
          factories.terminateTerminalSession(id);
          workspace->closeTerminalTab(id);
          rebuild();
        },
        [&] {
          // Hiding does not rebuild; the QPointer is null once the panel has been deleted.
          if (panel) panel->hide();
        },
        &window);
    // Stretch 1 gives the panel all the width beyond the editor's fixed 360 pixels.
    row->addWidget(panel, 1);
  };
  rebuild();
  window.show();
  return QApplication::exec();
}
