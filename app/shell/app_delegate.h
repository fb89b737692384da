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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "app/shell/welcome_presentation.h"
#include "app/updates/software_updater.h"

namespace sarvel::app {

class SettingsView;
class SingleInstance;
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
  // A signal ends the application (the session ends, the terminal it was started from
  // closed): the road of quit(), on which nothing is asked and no window stays. What stands
  // over a window is answered the safe way, the edits are saved, and the application ends
  // with 0, or with 1 when a window's edits could not be written. A signal while this end
  // runs changes nothing: the end is on its way.
  void terminate();
  // The connection to the display broke (the X server ended, a remote session dropped): the
  // road of terminate(), driven to its end without the event loop (which Qt's platform would
  // end the process from at its next turn), then the process ends through exitWithoutDisplay
  // with 0, or 1 when a window's edits could not be written. Never returns in the application.
  void endWithoutDisplay();
  // How long the end without a display may take at most; a save waiting on another Sarvel's
  // lock or a large study take a few seconds.
  static constexpr std::chrono::seconds kEndWithoutDisplayLimit{60};
  // Whether the application is ending by a signal or a lost display, which cannot wait.
  bool endsUnasked() const { return terminating_; }
  // Makes way for a new version the same way: when every document window agreed, `done(true)`;
  // the windows close, this process stops taking the files of later starts, and `start` runs
  // the new version with the workbooks that were open, however they were opened. Once it is
  // up the application ends; when it did not come up, this process takes its place back,
  // opens those workbooks again and says what happened. When a window refused,
  // `done(false)` and nothing else happens.
  void quitAndRelaunch(StartNewVersion start, std::function<void(bool windowsClosed)> done);
  // Where later starts hand their files over; a relaunch frees it for the new version.
  void setSingleInstance(SingleInstance* instance) { instance_ = instance; }
  // An update that did not come to its end: an alert over the window in front.
  void showUpdateFailure(const QString& message);
  // Ends the event loop (tests replace it).
  std::function<void(int code)> exitApplication = [](int code) { QCoreApplication::exit(code); };
  // Ends the process at once, without the event loop or Qt's own ending, which both need the
  // display (tests replace it).
  std::function<void(int code)> exitWithoutDisplay = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };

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
  void startNewVersion(const StartNewVersion& start);
  void takeBackAfterFailedRelaunch(const QStringList& files, const QString& failure);
  // The end nobody is asked about: terminals first, then every window saves; `done` once all
  // are through.
  void beginEnd(std::function<void(bool allSaved)> done);

  QPointer<WelcomeView> welcome_;
  QPointer<QWidget> wizard_;
  QPointer<SettingsView> settings_;
  QPointer<QWidget> settingsOpener_;  // the window the settings were last opened from
  bool quitting_ = false;
  bool terminating_ = false;
  bool endFinished_ = false;  // the windows of that end are through
  bool endSaved_ = false;     // and every one saved
  bool relaunching_ = false;  // the windows are closed and a new version is starting
  SingleInstance* instance_ = nullptr;
  bool checkQueued_ = false;
};

}  // namespace sarvel::app
