#pragma once

#include <windows.h>

#include <functional>

// The window thread's message loop, where the windows, their webviews, the
// notify icon and the hot keys live. The thread that opens it is the loop
// thread (a single-threaded COM apartment, as the webview needs); work from
// other threads is queued to its hidden message window:
//   if (!platform::ui::open()) use_headless();
//   platform::ui::invoke([&] { ::ShowWindow(window, SW_SHOW); });  // waits
//   platform::ui::run();  // until quit()
namespace platform::ui {

// Opens the loop on the calling thread; false when no desktop is there.
bool open();
bool on_loop_thread();

// Runs `job` on the loop thread and waits for it; directly on that thread.
// False, without running it, once the loop has ended.
bool invoke(std::function<void()> job);
// Queues `job` for the loop thread without waiting; jobs posted by one
// thread run in their order. False once the loop has ended.
bool post(std::function<void()> job);

// Runs the loop on the calling thread until quit(); queued work that never
// ran is then refused.
void run();
// Safe from any thread.
void quit();

// The hidden message-only window the loop owns (0 before open()); the
// notify icon and the hot keys send their messages to it.
HWND message_window();
// Messages of the message window the loop does not use itself go to
// `handler` (one per message); it returns whether it took the message.
using MessageHandler = std::function<bool(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result)>;
void set_message_handler(UINT message, MessageHandler handler);

}  // namespace platform::ui
