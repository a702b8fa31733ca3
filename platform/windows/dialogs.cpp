#include "platform/dialogs.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

using windows_impl::wide;

class StaticPopup final : public PopupWindow {
 public:
  explicit StaticPopup(HWND window) : window_(window) {}
  ~StaticPopup() override { ::DestroyWindow(window_); }
  void pump_messages() override {
    MSG message;
    while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

 private:
  HWND window_;
};

}  // namespace

int message_box(const MessageBoxParams& params) {
  std::wstring text = wide(params.text);
  std::wstring caption = wide(params.caption);
  std::wstring icon = wide(params.icon_name);
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof(box);
  box.hwndOwner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(params.owner));
  box.hInstance = ::GetModuleHandleW(nullptr);
  box.lpszText = text.c_str();
  box.lpszCaption = caption.c_str();
  box.dwStyle = params.style;
  // The user icon is the program's icon resource of that name.
  if ((params.style & kMbUserIcon) != 0) box.lpszIcon = icon.c_str();
  return ::MessageBoxIndirectW(&box);
}

std::optional<ScreenSize> primary_screen_size() {
  int width = ::GetSystemMetrics(SM_CXSCREEN);
  int height = ::GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ScreenSize{width, height};
}

Result<std::unique_ptr<PopupWindow>> PopupWindow::create(const std::string& text, int x, int y, int width, int height) {
  HWND window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", wide(text).c_str(),
                                  WS_POPUP | WS_BORDER | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, x, y, width, height,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window) return windows_impl::last_error("failed to create the popup window");
  return std::unique_ptr<PopupWindow>(std::make_unique<StaticPopup>(window));
}

}  // namespace platform
