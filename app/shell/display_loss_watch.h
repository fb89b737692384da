#pragma once
// The X server can go away under the application: a remote session drops, the display server
// ends. Qt's X11 platform then ends the process with exit(1) from its event source at the next
// turn of the event loop, and every edit not yet saved would go with it. This watch sees the
// broken connection first: a source of the GLib main loop that Qt's event loop runs on, of a
// higher priority than Qt's source of X events, so that in the turn that would end the
// process `lost` runs instead, with everything of the application still in place. `lost` must
// not return to the event loop: it ends the process itself, once the edits are saved.
#include <functional>

namespace sarvel::app {

class DisplayLossWatch {
 public:
  // Watches the application's X connection. On another platform, or an event loop other than
  // GLib's (QT_NO_GLIB), it watches nothing and Qt ends the process as before.
  explicit DisplayLossWatch(std::function<void()> lost);
  // Watches `broken` instead of the X connection.
  DisplayLossWatch(std::function<bool()> broken, std::function<void()> lost);
  ~DisplayLossWatch();
  DisplayLossWatch(const DisplayLossWatch&) = delete;
  DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;

  bool isWatching() const { return source_ != nullptr; }

 private:
  void watch();

  std::function<bool()> broken_;
  std::function<void()> lost_;
  void* source_ = nullptr;  // the GLib source
};

}  // namespace sarvel::app
