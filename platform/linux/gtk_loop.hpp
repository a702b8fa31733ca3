#pragma once

#include <functional>

// The toolkit's event loop and the one thread that may touch its objects.
// The thread that opens the display is the loop thread; it later runs the
// loop. Work from other threads is queued to it:
//   if (!platform::gtk::open_display()) use_headless();
//   platform::gtk::invoke([&] { gtk_window_present(window); });  // waits
//   platform::gtk::run();  // until quit()
namespace platform::gtk {

// Opens the display named by the environment; false when none opens.
bool open_display();
bool on_loop_thread();

// Runs `job` on the loop thread and waits for it; directly on that thread.
// False, without running it, once the loop has ended.
bool invoke(std::function<void()> job);
// Queues `job` for the loop thread without waiting, also from that thread,
// so jobs posted by one thread run in their order. False, without queueing
// it, once the loop has ended.
bool post(std::function<void()> job);

// Runs the loop on the calling thread until quit(); queued work that never
// ran is then refused.
void run();
// Safe from any thread.
void quit();

}  // namespace platform::gtk
