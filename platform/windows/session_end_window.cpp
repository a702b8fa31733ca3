#include "platform/windows/session_end_window.hpp"

#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {

Result<std::unique_ptr<SessionEndWindow>> SessionEndWindow::open(std::wstring reason, std::function<void()> on_end) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &SessionEndWindow::procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kSessionEndWindowClass;
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return last_error("failed to register the session window's class");
  }
  std::unique_ptr<SessionEndWindow> watch(new SessionEndWindow(std::move(reason), std::move(on_end)));
  // Never shown, and a tool window keeps it off the taskbar and Alt+Tab.
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kSessionEndWindowClass, L"Quenor", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, window_class.hInstance, watch.get());
  if (!window) return last_error("failed to create the session window");
  return watch;
}

SessionEndWindow::~SessionEndWindow() {
  if (window_) ::DestroyWindow(window_);
}

LRESULT CALLBACK SessionEndWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* watch = static_cast<SessionEndWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    watch->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watch));
  }
  auto* watch = reinterpret_cast<SessionEndWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam == TRUE && watch != nullptr) watch->session_ends();
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (watch != nullptr) watch->window_ = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The block reason only names what the process is doing if Windows shows
// its list of programs keeping the session; it never holds the end back
// beyond the clean-up's own bounds.
void SessionEndWindow::session_ends() {
  const bool blocked = ::ShutdownBlockReasonCreate(window_, reason_.c_str()) != FALSE;
  if (on_end_) on_end_();
  if (blocked && window_) ::ShutdownBlockReasonDestroy(window_);
}

}  // namespace platform::windows_impl
