// The frames are painted with GDI, which the build leaves out elsewhere.
#undef NOGDI
#include "webview2_runtime/view_window.hpp"

#include <shlwapi.h>
#include <wincodec.h>

namespace webview2_standin {
namespace {

constexpr UINT_PTR kTickTimer = 1;
// How often the page is asked whether it still answers.
constexpr UINT kTickMs = 1000;

// Releases its COM pointer at the end of the scope, so each early return in show_frame still gives
// back what was made. Locals go in reverse order, the converter first and the factory last.
template <class T>
struct Held {
  T* object = nullptr;
  ~Held() {
    if (object) object->Release();
  }
};

}  // namespace

// The window starts with no size and gets one from place(). The object's address travels as the
// creation parameter, because messages arrive before CreateWindowExW returns. If creation fails,
// window_ stays null and no timer is started.
ViewWindow::ViewWindow(HWND parent, std::function<void()> tick) : tick_(std::move(tick)) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &ViewWindow::window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kViewClass;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
  window_ = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                              ::GetModuleHandleW(nullptr), this);
  if (window_) ::SetTimer(window_, kTickTimer, kTickMs, nullptr);
}

// The user data is cleared before the window is destroyed, so messages sent by DestroyWindow go to
// the default procedure and not to an object that is being torn down.
ViewWindow::~ViewWindow() {
  if (!window_) return;
  ::KillTimer(window_, kTickTimer);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

void ViewWindow::place(const RECT& bounds) {
  ::MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

// SW_SHOWNA shows the window without activating it, so showing it does not take the focus.
void ViewWindow::set_visible(bool visible) { ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE); }

void ViewWindow::set_parent(HWND parent) { ::SetParent(window_, parent); }

void ViewWindow::take_focus() { ::SetFocus(window_); }

// Passes the bytes through a WIC chain: stream, decoder, first frame, converter to 32-bit BGRA,
// pixel copy. The members change only after the last step has succeeded, so a picture that fails
// to decode leaves the previous one on show.
bool ViewWindow::show_frame(const std::string& encoded) {
  Held<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.object))))
    return false;
  Held<IStream> stream;
  stream.object = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(encoded.data()), static_cast<UINT>(encoded.size()));
  if (!stream.object) return false;
  Held<IWICBitmapDecoder> decoder;
  if (FAILED(factory.object->CreateDecoderFromStream(stream.object, nullptr, WICDecodeMetadataCacheOnLoad,
                                                     &decoder.object)))
    return false;
  Held<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder.object->GetFrame(0, &frame.object))) return false;
  Held<IWICFormatConverter> converter;
  if (FAILED(factory.object->CreateFormatConverter(&converter.object))) return false;
  if (FAILED(converter.object->Initialize(frame.object, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                          0.0, WICBitmapPaletteTypeCustom)))
    return false;
  UINT width = 0;
  UINT height = 0;
  converter.object->GetSize(&width, &height);
  // Four bytes a pixel and no row padding: 800 by 600 gives a stride of 3200 and 1,920,000 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  if (FAILED(converter.object->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data())))
    return false;
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  ::InvalidateRect(window_, nullptr, FALSE);
  return true;
}

// Fills with white until a first frame exists, then stretches the frame over the whole client area
// without keeping its proportions.
void ViewWindow::paint() {
  PAINTSTRUCT paint_info{};
  HDC dc = ::BeginPaint(window_, &paint_info);
  RECT area{};
  ::GetClientRect(window_, &area);
  if (pixels_.empty()) {
    ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  } else {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width_);
    // A negative height marks the rows as top-down, the order in which WIC copies them; a positive
    // one would draw the picture upside down.
    info.bmiHeader.biHeight = -static_cast<LONG>(height_);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetStretchBltMode(dc, HALFTONE);
    ::StretchDIBits(dc, 0, 0, area.right, area.bottom, 0, 0, static_cast<int>(width_), static_cast<int>(height_),
                    pixels_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  ::EndPaint(window_, &paint_info);
}

LRESULT CALLBACK ViewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* self = reinterpret_cast<ViewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // No object is known before WM_NCCREATE has stored it or after the destructor has cleared it.
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      // paint() works on window_, which the constructor sets only when CreateWindowExW returns;
      // this covers a paint that comes sooner.
      self->window_ = window;
      self->paint();
      return 0;
    // Reports the background as erased, since paint() covers the whole client area and erasing
    // first would only flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      // The host may paint its background over us (it need not clip its
      // children): the last frame is painted again each tick.
      if (!self->pixels_.empty()) ::InvalidateRect(window, nullptr, FALSE);
      // The tick runs even while there is no frame yet; an empty function is skipped.
      if (wparam == kTickTimer && self->tick_) self->tick_();
      return 0;
    // A click does not by itself move the keyboard focus to a child window. MA_ACTIVATE still lets
    // the click through.
    case WM_MOUSEACTIVATE:
      ::SetFocus(window);
      return MA_ACTIVATE;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace webview2_standin
