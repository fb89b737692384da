#pragma once
// The window manager's close request for a window that an alert, sheet or panel of its own
// stands over. Qt drops that request (a window behind a modal dialog may not close), so the
// close button and a logout's close request did nothing while a question stood. The relay
// hears the request before Qt drops it and takes it on as every end of the window is taken:
// what stands over the window is answered the safe way (DialogService::answerStanding), then
// the window is closed, which saves what it holds.
namespace sarvel::app {

class CloseRequestRelay {
 public:
  // Starts relaying, for the rest of the process; calling it again changes nothing.
  static void install();
};

}  // namespace sarvel::app
