#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The webview's own child window inside the client's: it takes the
// keyboard focus the client moves to the webview, shows the page from the
// screencast's frames and ticks the page's responsiveness check.
//   ViewWindow view(parent, [] { ping(); });
//   view.show_frame(png_bytes);
namespace webview2_standin {

inline constexpr wchar_t kViewClass[] = L"QuenorWebView2StandinView";

class ViewWindow {
 public:
  ViewWindow(HWND parent, std::function<void()> tick);
  ~ViewWindow();
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  HWND handle() const { return window_; }
  void place(const RECT& bounds);
  void set_visible(bool visible);
  void set_parent(HWND parent);
  void take_focus();
  // Decodes an encoded picture (PNG, JPEG) with WIC and paints it; false
  // when it does not decode.
  bool show_frame(const std::string& encoded);

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void paint();

  HWND window_ = nullptr;
  std::function<void()> tick_;
  std::vector<std::uint8_t> pixels_;  // top-down BGRA
  UINT width_ = 0;
  UINT height_ = 0;
};

}  // namespace webview2_standin
