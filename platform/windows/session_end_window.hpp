#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "error/result.hpp"

// The end of the user's session as a windowed program hears it. Windows
// asks only top-level windows (WM_QUERYENDSESSION, then WM_ENDSESSION),
// never message-only ones, so the watch is a hidden top-level window of
// the loop thread that lives for as long as the watch:
//   QN_TRY(auto watch, SessionEndWindow::open(L"Stopping the core", [&] { clean_up(); }));
//   platform::ui::run();
namespace platform::windows_impl {

// The window's class, by which a test or a tool finds it.
constexpr wchar_t kSessionEndWindowClass[] = L"QuenorSessionEndWindow";

class SessionEndWindow {
 public:
  // On the thread whose messages it receives (the window loop's). The
  // session may always end: the query is answered yes. When it does end,
  // `on_end` runs on that thread with `reason` shown as the shutdown block
  // reason, which is withdrawn when it returns; Windows may end the
  // process at any moment after that.
  static Result<std::unique_ptr<SessionEndWindow>> open(std::wstring reason, std::function<void()> on_end);
  ~SessionEndWindow();
  SessionEndWindow(const SessionEndWindow&) = delete;
  SessionEndWindow& operator=(const SessionEndWindow&) = delete;

  HWND window() const { return window_; }

 private:
  SessionEndWindow(std::wstring reason, std::function<void()> on_end)
      : reason_(std::move(reason)), on_end_(std::move(on_end)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void session_ends();

  std::wstring reason_;
  std::function<void()> on_end_;
  HWND window_ = nullptr;
};

}  // namespace platform::windows_impl
