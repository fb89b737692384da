#pragma once
// The application's delegate: decides at start-up whether the welcome window is needed, builds
// and keeps the welcome, create-study wizard and settings windows, carries out the welcome
// window's actions, opens files handed in (command line, another `sarvel-app`), quits on
// request after every document window agreed, and brings the welcome window back whenever no
// window is left that the user can reach.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "app/shell/welcome_presentation.h"

namespace sarvel::app {

class SettingsView;
class WelcomeView;

class SarvelAppDelegate : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWizardWidth = 720;
  static constexpr int kWizardHeight = 540;

  explicit SarvelAppDelegate(QObject* parent = nullptr);
  ~SarvelAppDelegate() override;

  // The delegate once the launch check has run; null before.
  static SarvelAppDelegate* shared();

  // Queues the launch check; call once the files of the command line have been opened.
  void applicationDidFinishLaunching();
  // Shows the welcome window unless a document window is already on screen.
  void launchCheck();
  // Another `sarvel-app` was started: opens its files (the welcome window hides once one
  // opens), or without files shows the welcome window when no window is visible.
  void handleHandOff(const QStringList& files);
  // Opens each file in its window; whether any of them has one.
  bool openFiles(const QStringList& files);

  void showWelcome();
  void hideWelcome();
  void showCreateWizard();
  void showSettings();
  void runOpenPanel(QWidget* parent);
  void handle(const WelcomeAction& action);
  // Asks every document window, then quits the application when all agreed.
  void quit();
  // Quits the same way so that a new version can take over: when every document window
  // agreed, `done(true)`, the application ends and the relaunch is left for takeRelaunch();
  // when one refused, `done(false)` and nothing else happens.
  void quitAndRelaunch(const QString& program, const QStringList& arguments, std::function<void(bool)> done);
  struct Relaunch {
    QString program;
    QStringList arguments;
  };
  // The relaunch agreed on, taken once the event loop has ended and every window is gone.
  std::optional<Relaunch> takeRelaunch() { return std::exchange(relaunch_, std::nullopt); }
  // Ends the event loop (tests replace it).
  std::function<void(int code)> exitApplication = [](int code) { QCoreApplication::exit(code); };

  WelcomeView* welcomeWindow() const;
  QWidget* wizardWindow() const;
  SettingsView* settingsWindow() const;

  // Centres `window` in the available area of the screen under the mouse pointer.
  static void centerOnActiveScreen(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleReachabilityCheck();
  void ensureReachableWindow();

  QPointer<WelcomeView> welcome_;
  QPointer<QWidget> wizard_;
  QPointer<SettingsView> settings_;
  bool quitting_ = false;
  std::optional<Relaunch> relaunch_;
  bool checkQueued_ = false;
};

}  // namespace sarvel::app
