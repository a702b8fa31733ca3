// The window's background brush and the title bar's theme need the GDI
// declarations the build leaves out elsewhere.
#undef NOGDI
#include "platform/windows/webview2_windows.hpp"

#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/common/web_window_set.hpp"
#include "platform/windows/com_object.hpp"
#include "platform/windows/loop_release.hpp"
#include "platform/windows/ui_loop.hpp"
#include "platform/windows/webview2_faults.hpp"
#include "platform/windows/webview2_host_rules.hpp"
#include "platform/windows/webview2_options.hpp"
#include "platform/windows/webview2_page_queue.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::webview2 {
namespace {

using windows_impl::narrow;
using windows_impl::wide;

constexpr wchar_t kWindowClass[] = L"QuenorWebWindow";
// The program file's icon group, under the id Windows gives an application's
// icon (IDI_APPLICATION).
constexpr WORD kProgramIcon = 32512;
// The title bar follows the dark theme from this attribute on.
constexpr DWORD kUseImmersiveDarkMode = 20;

// Gives the page the message handler shape that WebKit hosts offer, on top of WebView2's own
// channel. The text goes through String() because the host reads it with TryGetWebMessageAsString,
// which fails for a message that is not a string. __QUENOR_IPC__ is looked up again for each
// arriving message, so page code may define it later, but a message that comes before then is
// dropped.
constexpr char kPrelude[] = R"js((function () {
  "use strict";
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.quenor = { postMessage: function (text) { view.postMessage(String(text)); } };
  view.addEventListener("message", function (event) {
    if (window.__QUENOR_IPC__) window.__QUENOR_IPC__.__deliver(event.data);
  });
})();
)js";

constexpr char kBridgeFailed[] = "the page's message bridge could not be added";

// What build, query and act answer when ui::invoke reports that the body did not run.
Error loop_ended() { return Error("the window loop has ended"); }
Error window_gone(std::string_view label) { return Error(fmt::format("window {:?} no longer exists", label)); }

bool scheme_of(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri.starts_with(scheme) && uri[scheme.size()] == ':';
}

// The path of a scheme URI ("tarnwell-app://localhost/a/b?x" -> "/a/b").
std::string request_path(std::string_view uri) {
  std::size_t authority = uri.find("://");
  if (authority == std::string_view::npos) return "/";
  std::size_t path = uri.find('/', authority + 3);
  if (path == std::string_view::npos) return "/";
  std::string_view rest = uri.substr(path);
  // With neither "?" nor "#" the find gives npos, and substr then keeps the whole rest. Percent
  // escapes are left as they are.
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

// The value starts as 1, so a system without this registry value counts as light.
WindowTheme system_theme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                 L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light == 0 ? WindowTheme::Dark : WindowTheme::Light;
}

// The alpha is dropped: a GDI brush has no transparency.
COLORREF colorref(Rgba color) { return RGB(color.r, color.g, color.b); }

class SystemState;

// One top-level window and the webview inside it. create() makes the window at once; the webview
// comes later through attach, webview_ready and add_page_script, each step started by the callback
// of the one before. Until then controller_ and webview_ are null, and the methods that use them
// do nothing or store the wish for webview_ready. The members belong to the loop thread, so the
// public methods go there through query, act or queue_page_work, and the callbacks hold weak
// references.
class WebViewWindow final : public WebWindow, public std::enable_shared_from_this<WebViewWindow> {
 public:
  // Members are initialised in the order of their declaration, not of this list, so label_ and
  // on_page_load_ must stay declared before options_, which takes the rest of the argument. The
  // page-load hook is moved out first: use on_page_load_, not options_.on_page_load.
  WebViewWindow(std::weak_ptr<SystemState> system, WindowOptions options, std::string scheme)
      : system_(std::move(system)),
        label_(options.label),
        scheme_(std::move(scheme)),
        on_page_load_(std::move(options.on_page_load)),
        options_(std::move(options)) {}
  ~WebViewWindow() override;

  // The window itself; on the loop thread.
  Status create();
  // The webview, once the environment exists; on the loop thread.
  void attach(ICoreWebView2Environment* environment);
  // Reports through the settings' hook; the window itself stays open, without a working page.
  void webview_failed(const Error& error);

  std::string label() const override { return label_; }

  // Physical pixels, with the frame; inner_size gives the client area alone.
  Result<PhysicalSize> outer_size() const override {
    return query<PhysicalSize>([this]() -> Result<PhysicalSize> {
      RECT rect{};
      ::GetWindowRect(window_, &rect);
      return size_of(rect);
    });
  }
  Result<PhysicalSize> inner_size() const override {
    return query<PhysicalSize>([this]() -> Result<PhysicalSize> {
      RECT rect{};
      ::GetClientRect(window_, &rect);
      return size_of(rect);
    });
  }
  Result<Position> outer_position() const override {
    return query<Position>([this]() -> Result<Position> {
      RECT rect{};
      ::GetWindowRect(window_, &rect);
      return Position{rect.left, rect.top};
    });
  }
  Result<double> scale_factor() const override {
    return query<double>([this]() -> Result<double> { return scale(); });
  }
  Result<bool> is_visible() const override {
    return query<bool>([this]() -> Result<bool> { return ::IsWindowVisible(window_) != FALSE; });
  }
  Result<bool> is_focused() const override {
    return query<bool>([this]() -> Result<bool> { return ::GetForegroundWindow() == window_; });
  }
  Result<bool> is_minimized() const override {
    return query<bool>([this]() -> Result<bool> { return ::IsIconic(window_) != FALSE; });
  }
  Result<bool> is_maximized() const override {
    return query<bool>([this]() -> Result<bool> { return ::IsZoomed(window_) != FALSE; });
  }
  // The saved style and place double as the flag: they are held just while the window is
  // fullscreen.
  Result<bool> is_fullscreen() const override {
    return query<bool>([this]() -> Result<bool> { return fullscreen_.has_value(); });
  }
  Result<bool> is_decorated() const override {
    // WS_CAPTION is made of two style bits, and a window with a plain border has one of them, so
    // the whole mask is compared. Fullscreen takes the caption away as well, so the answer is
    // false then.
    return query<bool>(
        [this]() -> Result<bool> { return (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; });
  }
  // A theme set by the application wins; without one the system's setting is read afresh.
  Result<WindowTheme> theme() const override {
    return query<WindowTheme>([this]() -> Result<WindowTheme> { return theme_ ? *theme_ : system_theme(); });
  }

  Status show() override {
    return act([this] {
      ::ShowWindow(window_, SW_SHOW);
      // The webview does not learn of its parent's visibility by itself and has to be told. When
      // it does not exist yet this does nothing, and webview_ready takes the state from the
      // window.
      set_webview_visible(true);
    });
  }
  Status hide() override {
    return act([this] {
      ::ShowWindow(window_, SW_HIDE);
      set_webview_visible(false);
    });
  }
  Status set_focus() override {
    return act([this] {
      // Coming to the foreground does not restore a minimized window, so that is done first.
      if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
      ::SetForegroundWindow(window_);
      move_focus();
    });
  }
  Status minimize() override {
    return act([this] { ::ShowWindow(window_, SW_MINIMIZE); });
  }
  Status unminimize() override {
    return act([this] { ::ShowWindow(window_, SW_RESTORE); });
  }
  Status maximize() override {
    return act([this] { ::ShowWindow(window_, SW_MAXIMIZE); });
  }
  Status unmaximize() override {
    return act([this] { ::ShowWindow(window_, SW_RESTORE); });
  }
  Status set_fullscreen(bool fullscreen) override {
    return act([this, fullscreen] { apply_fullscreen(fullscreen); });
  }
  Status set_always_on_top(bool on_top) override {
    return act([this, on_top] {
      ::SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
  }
  Status set_decorations(bool decorated) override {
    return act([this, decorated] { apply_decorations(decorated); });
  }
  Status set_size(LogicalSize size) override {
    return act([this, size] {
      // The size asked for is the client area in logical units, while SetWindowPos wants the outer
      // size in pixels; outer_rect turns one into the other.
      RECT outer = outer_rect(size);
      ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }
  Status set_position(Position position) override {
    return act([this, position] {
      ::SetWindowPos(window_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }
  Result<bool> shows_on_a_monitor(Position position, PhysicalSize size) const override {
    return query<bool>([position, size]() -> Result<bool> {
      // The rectangle is tested as given, so it needs no link to where this window is now.
      // DEFAULTTONULL makes the call return null when the rectangle touches no monitor, where the
      // other flags would pick one.
      RECT placed{position.x, position.y, position.x + static_cast<LONG>(size.width),
                  position.y + static_cast<LONG>(size.height)};
      return ::MonitorFromRect(&placed, MONITOR_DEFAULTTONULL) != nullptr;
    });
  }
  Result<PhysicalSize> work_area_size(Position position) const override {
    return query<PhysicalSize>([position]() -> Result<PhysicalSize> {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      // The nearest monitor answers for a position that lies off the screens. cbSize has to be
      // filled in beforehand, or the call fails.
      if (!::GetMonitorInfoW(::MonitorFromPoint(POINT{position.x, position.y}, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return Error("no screen to measure");
      }
      const RECT& area = monitor.rcWork;
      return PhysicalSize{static_cast<std::uint32_t>(area.right - area.left),
                          static_cast<std::uint32_t>(area.bottom - area.top)};
    });
  }
  Status center() override {
    return act([this] { center_on_monitor(); });
  }
  Status set_title(std::string title) override {
    // The title may be captured by reference because act reads its answer straight after
    // ui::invoke, when the body has finished. Work handed to ui::post must own its data instead.
    return act([this, &title] { ::SetWindowTextW(window_, wide(title).c_str()); });
  }
  Status set_theme(std::optional<WindowTheme> theme) override {
    return act([this, theme] { apply_theme(theme); });
  }
  Status set_background_color(Rgba color) override {
    return act([this, color] { apply_background(color); });
  }
  Status set_webview_background_color(Rgba color) override {
    return act([this, color] {
      // Kept as well as applied, so that a webview made later, or made again after a failure, gets
      // the colour in webview_ready.
      webview_background_ = color;
      apply_webview_background();
    });
  }
  Status start_dragging() override {
    // Acts as if the title bar had been pressed, so the system runs its own move loop. The mouse
    // capture is given up first, since the press came from elsewhere. SendMessageW returns when
    // the move is over.
    return act([this] {
      ::ReleaseCapture();
      ::SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    });
  }
  // A live webview reloads its page; one lost with its browser process is made again. While the
  // first webview is still on its way neither case holds, and the call does nothing but succeed.
  Status reload() override {
    return act([this] {
      if (webview_) {
        webview_->lpVtbl->Reload(webview_.get());
        return;
      }
      if (webview_lost_) recreate_webview();
    });
  }
  Status open_devtools() override {
    return act([this] {
      if (!webview_) return;
      // webview_ready turns the developer tools off, so they are allowed here before the window
      // opens. They stay allowed until a new webview gets its settings.
      Com<ICoreWebView2Settings> settings;
      if (SUCCEEDED(webview_->lpVtbl->get_Settings(webview_.get(), settings.put())) && settings) {
        settings->lpVtbl->put_AreDevToolsEnabled(settings.get(), TRUE);
      }
      webview_->lpVtbl->OpenDevToolsWindow(webview_.get());
    });
  }
  Status close() override {
    // Asks the listeners just as WM_CLOSE does, and still succeeds when one of them vetoes.
    // destroy() does not ask.
    return act([this] {
      if (!close_vetoed()) ::DestroyWindow(window_);
    });
  }
  Status destroy() override {
    return act([this] { ::DestroyWindow(window_); });
  }

  ListenerId on_event(std::function<void(WindowEvent&)> listener) override {
    return listeners_.add(std::move(listener));
  }
  void remove_listener(ListenerId id) override { listeners_.remove(id); }

  void evaluate_script(std::string script) override {
    // The text is converted before it is queued, so the work owns its string and the caller's may
    // go. No result handler is passed: failures inside the script are not reported back.
    queue_page_work(
        [script = wide(script)](ICoreWebView2* view) { view->lpVtbl->ExecuteScript(view, script.c_str(), nullptr); });
  }
  void post_message(std::string text) override {
    // The text is encoded as a JSON string, so the page's listener gets event.data as a plain
    // string, the form __deliver is handed.
    queue_page_work([json = wide(json_string(text))](ICoreWebView2* view) {
      view->lpVtbl->PostWebMessageAsJson(view, json.c_str());
    });
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static PhysicalSize size_of(const RECT& rect) {
    return PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left),
                        static_cast<std::uint32_t>(rect.bottom - rect.top)};
  }
  // 96 DPI is a factor of 1.0, so 144 DPI gives 1.5. Without a window the factor is 1.0.
  double scale() const { return window_ ? ::GetDpiForWindow(window_) / 96.0 : 1.0; }

  template <class T, class F>
  Result<T> query(F body) const {
    // Runs the body on the loop thread and hands back its answer. The window is checked there, not
    // by the caller, because it may be destroyed between the call and its turn on the loop. The
    // optional is read after `ran` is known to be true; before that it may be empty.
    std::optional<Result<T>> answer;
    bool ran = ui::invoke([&] { answer = window_ ? body() : Result<T>(window_gone(label_)); });
    if (!ran) return loop_ended();
    return std::move(*answer);
  }

  template <class F>
  Status act(F body) {
    // The same hand-over as query for work without a value. The body's Win32 calls are not
    // checked: an error means that the window or the loop is gone.
    Status answer;
    bool ran = ui::invoke([&] {
      if (!window_) {
        answer = window_gone(label_);
        return;
      }
      body();
    });
    if (!ran) return loop_ended();
    return answer;
  }

  // Work on the page, in order; held until the app's page has loaded.
  void queue_page_work(std::function<void(ICoreWebView2*)> work) {
    // A weak reference, so that posted work does not keep a closed window alive. Work that arrives
    // after the window's end is dropped, and the caller does not hear of it, as both public
    // methods return nothing.
    std::weak_ptr<WebViewWindow> self = weak_from_this();
    ui::post([self, work = std::move(work)]() mutable {
      auto window = self.lock();
      if (!window || !window->window_) return;
      window->page_work_.add(std::move(work));
    });
  }

  void emit(WindowEvent& event) { listeners_.emit(event); }
  bool close_vetoed() { return listeners_.close_vetoed(); }

  // The outer size for a client area in logical units, with the window's present style and DPI. At
  // 144 DPI, 800 x 600 becomes 1200 x 900 before the frame is added around it. The frame pushes
  // left and top below zero, so callers use the differences, not right and bottom.
  RECT outer_rect(LogicalSize size) const {
    double factor = scale();
    RECT rect{0, 0, static_cast<LONG>(size.width * factor), static_cast<LONG>(size.height * factor)};
    auto style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
    ::AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, ::GetDpiForWindow(window_));
    return rect;
  }

  void center_on_monitor() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // The work area leaves out the taskbar. A failed query leaves the window where it is.
    if (!::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    RECT rect{};
    ::GetWindowRect(window_, &rect);
    const RECT& area = monitor.rcWork;
    // On a work area from 0 to 1920 a window 1200 wide goes to (1920 - 1200) / 2 = 360. The area's
    // own left and top are added because a second monitor does not start at 0.
    int x = area.left + ((area.right - area.left) - (rect.right - rect.left)) / 2;
    int y = area.top + ((area.bottom - area.top) - (rect.bottom - rect.top)) / 2;
    ::SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void apply_theme(std::optional<WindowTheme> theme) {
    // An empty theme means following the system. It is stored as empty, not resolved, because
    // WM_SETTINGCHANGE uses it to tell whether a system change concerns this window.
    theme_ = theme;
    BOOL dark = (theme ? *theme : system_theme()) == WindowTheme::Dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window_, kUseImmersiveDarkMode, &dark, sizeof(dark));
  }

  void apply_background(Rgba color) {
    // The window owns the brush: the old one is deleted here, the last one in the destructor. The
    // invalidation asks for an erase, and WM_ERASEBKGND then paints with the new brush.
    HBRUSH brush = ::CreateSolidBrush(colorref(color));
    if (background_) ::DeleteObject(background_);
    background_ = brush;
    ::InvalidateRect(window_, nullptr, TRUE);
  }

  void apply_webview_background() {
    // Called both when the colour changes and when a webview is ready, so either may come first;
    // the call that finds both present does the work.
    if (!controller_ || !webview_background_) return;
    auto controller2 = controller_.query<ICoreWebView2Controller2>(kIidController2);
    // A runtime without this interface keeps its default background.
    if (!controller2) return;
    // The webview takes full opacity or none.
    Color color{webview_background_->a == 0 ? BYTE(0) : BYTE(255), webview_background_->r, webview_background_->g,
                webview_background_->b};
    controller2->lpVtbl->put_DefaultBackgroundColor(controller2.get(), color);
  }

  void apply_decorations(bool decorated) {
    // Swaps the frame bits for WS_POPUP or back and leaves the others, such as WS_VISIBLE, alone.
    // Windows caches the frame, so the SetWindowPos with SWP_FRAMECHANGED is needed for the new
    // style to show.
    LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
    constexpr LONG_PTR kFrame = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    style = decorated ? (style & ~WS_POPUP) | kFrame : (style & ~kFrame) | WS_POPUP;
    ::SetWindowLongPtrW(window_, GWL_STYLE, style);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Fullscreen: the popup style over the whole monitor; the old style and
  // place come back after.
  void apply_fullscreen(bool fullscreen) {
    // Asking twice must not save twice: the second save would record the fullscreen style and
    // place as the ones to return to.
    if (fullscreen == fullscreen_.has_value()) return;
    if (!fullscreen) {
      // Copied out before the reset. The reset precedes the window calls because they send WM_SIZE
      // while they run, and a listener asking is_fullscreen then should get the new state.
      Saved saved = *fullscreen_;
      fullscreen_.reset();
      ::SetWindowLongPtrW(window_, GWL_STYLE, saved.style);
      ::SetWindowPlacement(window_, &saved.placement);
      ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
      return;
    }
    Saved saved{::GetWindowLongPtrW(window_, GWL_STYLE), WINDOWPLACEMENT{}};
    // GetWindowPlacement needs the length filled in. The placement holds the normal rectangle as
    // well as the maximized state, so a maximized window comes back maximized.
    saved.placement.length = sizeof(saved.placement);
    ::GetWindowPlacement(window_, &saved.placement);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    // Set before the window is resized, for the same reason as the reset above.
    fullscreen_ = saved;
    ::SetWindowLongPtrW(window_, GWL_STYLE, (saved.style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    // The whole monitor, not its work area, so that the taskbar is covered too.
    const RECT& area = monitor.rcMonitor;
    ::SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  }

  void move_focus() {
    if (controller_) controller_->lpVtbl->MoveFocus(controller_.get(), kMoveFocusProgrammatic);
  }

  // Set by us from the window's DPI, which the webview then no longer
  // follows by itself; runtimes without the interface keep their own.
  void apply_rasterization_scale(UINT dpi) {
    auto scaled = controller_.query<ICoreWebView2Controller3>(kIidController3);
    if (scaled) scaled->lpVtbl->put_RasterizationScale(scaled.get(), rasterization_scale(dpi));
  }

  void set_webview_visible(bool visible) {
    if (controller_) controller_->lpVtbl->put_IsVisible(controller_.get(), visible ? TRUE : FALSE);
  }

  void fit_webview() {
    // WM_SIZE already arrives while the window is being created, before there is a webview;
    // webview_ready fits it once it exists.
    if (!controller_) return;
    RECT bounds{};
    ::GetClientRect(window_, &bounds);
    controller_->lpVtbl->put_Bounds(controller_.get(), bounds);
  }

  // Fires VisibilityChanged when being on screen changes; `showing` is
  // what a show message is about to do.
  void note_visibility(std::optional<bool> showing = std::nullopt) {
    // WM_SHOWWINDOW is sent before the window's state changes, so IsWindowVisible would still give
    // the old answer; the message's own value is passed in for that case.
    bool visible = showing ? *showing : window_ && ::IsWindowVisible(window_);
    // A minimized window still counts as visible to Windows, so it is ruled out separately.
    // Comparing with shown_ keeps repeated messages from firing the event again.
    bool shown = visible && !::IsIconic(window_);
    if (shown == shown_) return;
    shown_ = shown;
    WindowEvent changed{VisibilityChanged{shown}};
    emit(changed);
  }

  void note_size() {
    RECT rect{};
    ::GetClientRect(window_, &rect);
    PhysicalSize size = size_of(rect);
    // A minimized window has an empty client area. Skipping it keeps last_size_ at the real size,
    // so restoring the window to that size fires no event.
    if (size == last_size_ || size.width == 0) return;
    last_size_ = size;
    WindowEvent resized{Resized{size}};
    emit(resized);
  }

  void files_dropped(HDROP drop) {
    FilesDropped dropped;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // Without a buffer the call gives the length without the terminator. A path of 8 characters
      // gets a buffer of 9, the second call returns 8, and the resize cuts the terminator off.
      std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      UINT length = ::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
      path.resize(length);
      dropped.paths.push_back(narrow(path));
    }
    ::DragFinish(drop);
    if (dropped.paths.empty()) return;
    WindowEvent event{std::move(dropped)};
    emit(event);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void destroyed();
  void webview_ready(Com<ICoreWebView2Controller> controller);
  void subscribe();
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void add_page_script();
  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void process_failed(ProcessFailedKind kind);
  void drop_webview();
  void recreate_webview();
  void note(std::string_view text);
  void new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);

  // What leaving fullscreen puts back.
  struct Saved {
    LONG_PTR style;
    WINDOWPLACEMENT placement;
  };

  // Weak, as the system's lifetime is not the window's to extend: each use locks it and copes with
  // null.
  std::weak_ptr<SystemState> system_;
  std::string label_;
  std::string scheme_;
  std::function<void(PageLoad)> on_page_load_;
  WindowOptions options_;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  // Held beside the webview because serve makes its responses with it, and drop_webview names it
  // to the system as the one that was lost.
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> webview_;
  PageWorkQueue<ICoreWebView2> page_work_;
  // The browser process ended: the next reload makes the webview again.
  bool webview_lost_ = false;
  std::optional<Rgba> webview_background_;
  std::optional<WindowTheme> theme_;
  std::optional<Saved> fullscreen_;
  // The last states reported to listeners, kept so that note_visibility and note_size fire on a
  // change alone.
  bool shown_ = false;
  PhysicalSize last_size_;
  WindowListeners listeners_;
};

// What the windows share: the settings, the environment and the hooks.
class SystemState final : public WebViewWindowSystem, public std::enable_shared_from_this<SystemState> {
 public:
  // Takes the runtime already found. The environment is not started here but by the first window
  // that needs it, and later windows share it.
  SystemState(WebSettings settings, RuntimeLocation runtime)
      : settings_(std::move(settings)), runtime_(std::move(runtime)) {}
  // The last window may have gone earlier, and this destructor can run on another thread, so the
  // environment is handed to the loop for its release.
  ~SystemState() override { release_on_loop(std::move(environment_)); }

  Result<std::shared_ptr<Window>> build(WindowOptions options) override {
    std::optional<Result<std::shared_ptr<Window>>> built;
    // Blocks until the window exists, but not until its webview does: a webview failure comes
    // later, through the settings' hook, and not in this result.
    bool ran = ui::invoke([&] { built = build_here(std::move(options)); });
    if (!ran) return loop_ended();
    return std::move(*built);
  }

  std::shared_ptr<Window> find(std::string_view label) const override { return find_web(label); }

  std::shared_ptr<WebWindow> find_web(std::string_view label) const override { return windows_.find(label); }
  std::vector<std::shared_ptr<Window>> windows() const override { return windows_.all(); }
  void on_page_message(std::function<void(const std::shared_ptr<WebWindow>&, PageMessage)> handler) override {
    windows_.set_page_message(std::move(handler));
  }
  void on_window_built(std::function<void(const std::shared_ptr<WebWindow>&)> handler) override {
    windows_.set_window_built(std::move(handler));
  }
  void deliver(const std::shared_ptr<WebWindow>& window, PageMessage message) {
    windows_.deliver(window, std::move(message));
  }

  // On the loop thread, as everything of waiting_.
  void forget(const std::string& label) {
    windows_.forget(label);
    waiting_.erase(label);
  }

  const WebSettings& settings() const { return settings_; }

  // On the loop thread: `window` gets a webview again, from a new
  // environment when its browser process has ended.
  void rebuild(const std::shared_ptr<WebViewWindow>& window) {
    // When several windows lose the same browser process, the first to be rebuilt starts a new
    // environment. One that comes after it is ready attaches at once; one that comes earlier joins
    // waiting_.
    if (environment_) {
      window->attach(environment_.get());
      return;
    }
    waiting_[window->label()] = window;
    start_environment();
  }
  // The browser process of `lost` ended; a later window's environment, made
  // since, stays.
  void environment_lost(ICoreWebView2Environment* lost) {
    // Windows that share an environment may each report its loss. The first report clears it; the
    // next finds null or a newer environment here, and the comparison keeps it from throwing the
    // new one away.
    if (!lost || environment_.get() != lost) return;
    environment_.reset();
    // Without this start_environment would return at once, and no webview could be made again.
    environment_started_ = false;
  }

 private:
  Result<std::shared_ptr<Window>> build_here(WindowOptions options) {
    // The label is the key in both windows_ and waiting_, so a second window under it is refused
    // before anything is created.
    if (find_web(options.label)) return Error(fmt::format("a window labelled {:?} already exists", options.label));
    auto window = std::make_shared<WebViewWindow>(weak_from_this(), options, settings_.scheme);
    QN_CHECK(window->create());
    // Added before the built hook runs, so the hook can already find the window by its label. The
    // webview is started after the hook.
    windows_.add(options.label, window);
    windows_.built(window);
    if (environment_) {
      window->attach(environment_.get());
    } else {
      // Must come before start_environment: that can fail at once, and fail_waiting tells just the
      // windows that are listed.
      waiting_[options.label] = window;
      start_environment();
    }
    return std::shared_ptr<Window>(window);
  }

  // Once, on the loop thread: the windows built meanwhile get their
  // webviews when it is done.
  void start_environment() {
    // A window built while the environment is on its way stops here and is served from waiting_
    // with the others.
    if (environment_started_) return;
    environment_started_ = true;
    auto options = make_environment_options({.scheme = wide(settings_.scheme), .language = wide(settings_.language)});
    std::weak_ptr<SystemState> self = weak_from_this();
    auto done =
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>::make(
            kIidEnvironmentCompletedHandler, [self](HRESULT result, ICoreWebView2Environment* created) {
              if (auto system = self.lock()) system->environment_done(result, created);
              return S_OK;
            });
    // An immediate failure takes the same path as one reported to the handler, so a window hears
    // of either through webview_failed.
    Status started = create_environment(runtime_, settings_.data_dir, options.get(), done.get());
    if (!started.ok()) fail_waiting(started.error());
  }

  void environment_done(HRESULT result, ICoreWebView2Environment* created) {
    // Success without an object is treated as a failure too.
    if (FAILED(result) || !created) {
      fail_waiting(
          windows_impl::win_error(static_cast<std::uint32_t>(result), "the WebView2 environment could not be created"));
      return;
    }
    auto environment = Com<ICoreWebView2Environment>::share(created).query<ICoreWebView2Environment>(kIidEnvironment);
    if (!environment) {
      fail_waiting(Error("the WebView2 environment could not be created: it has no environment interface"));
      return;
    }
    // A fixed-version folder names no version: the browser tells it.
    if (runtime_.fixed_version) {
      TaskString version;
      environment->lpVtbl->get_BrowserVersionString(environment.get(), version.put());
      // Other runtimes had their version checked by find_runtime. This check comes before
      // environment_ is set, so a runtime that is too old is not kept for later windows.
      Status recent = check_runtime_version(narrow(version.str()));
      if (!recent.ok()) {
        fail_waiting(Error(fmt::format("{}", recent.error())).context(kRuntimeMissing));
        return;
      }
    }
    // Set before the loop, so that a window built from inside one of these calls attaches
    // directly.
    environment_ = std::move(environment);
    std::map<std::string, std::weak_ptr<WebViewWindow>> waiting;
    // The list is emptied by the swap and walked as a copy, because a call below may lead to a new
    // window and change waiting_ in the middle of the loop.
    waiting.swap(waiting_);
    for (auto& [label, weak] : waiting) {
      if (auto window = weak.lock()) window->attach(environment_.get());
    }
  }

  void fail_waiting(const Error& error) {
    // Cleared before the windows are told, so that the next window built, even from inside the
    // hook, tries again.
    environment_started_ = false;
    std::map<std::string, std::weak_ptr<WebViewWindow>> waiting;
    waiting.swap(waiting_);
    for (auto& [label, weak] : waiting) {
      // A window released while it waited is passed over.
      if (auto window = weak.lock()) window->webview_failed(error);
    }
  }

  WebSettings settings_;
  RuntimeLocation runtime_;
  Com<ICoreWebView2Environment> environment_;
  bool environment_started_ = false;
  WebWindowSet windows_;
  // Windows without an environment yet, by label. Weak, so that waiting does not keep a window
  // alive.
  std::map<std::string, std::weak_ptr<WebViewWindow>> waiting_;
};

void register_window_class() {
  // The static's initialiser runs once for the process, on the first create(). A failed
  // registration is not reported here: it shows when CreateWindowExW fails.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &WebViewWindow::window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kProgramIcon));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

Status WebViewWindow::create() {
  register_window_class();
  // Without decorations the thick frame stays, so the user can still resize the window.
  DWORD style = options_.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_THICKFRAME;
  // The first size is a placeholder: the frame and the DPI are known only once the window exists,
  // and the size is set again below. `this` travels to window_proc, which stores it during
  // WM_NCCREATE, so handle already runs for messages sent before this call returns.
  window_ = ::CreateWindowExW(0, kWindowClass, wide(options_.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              static_cast<int>(options_.inner_size.width), static_cast<int>(options_.inner_size.height),
                              nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window_) return windows_impl::last_error(fmt::format("failed to create window {:?}", label_));
  // The theme and the colours are in place before anything is drawn.
  apply_theme(options_.theme);
  if (options_.background) {
    apply_background(*options_.background);
    webview_background_ = options_.background;
  }
  // Now the style and the monitor's DPI can be asked, so the client area gets the size the options
  // name.
  RECT outer = outer_rect(options_.inner_size);
  ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::DragAcceptFiles(window_, TRUE);
  // Fullscreen comes before showing, so the window does not appear at its normal size first.
  if (options_.fullscreen) apply_fullscreen(true);
  if (options_.visible) ::ShowWindow(window_, SW_SHOW);
  return Status{};
}

WebViewWindow::~WebViewWindow() {
  // Plain copies, as the object is going and no weak reference to it can be locked any more. The
  // window is null here if WM_DESTROY was handled; otherwise the body clears the stored pointer
  // before DestroyWindow, so that the messages this sends do not reach a half-destroyed object.
  HWND window = window_;
  HBRUSH brush = background_;
  // The webview's objects go with the window, on the loop thread.
  ui::invoke([window, brush, controller = std::move(controller_), webview = std::move(webview_),
              environment = std::move(environment_)]() mutable {
    if (window && ::IsWindow(window)) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      ::DestroyWindow(window);
    }
    if (controller) controller->lpVtbl->Close(controller.get());
    webview.reset();
    controller.reset();
    environment.reset();
    // After the window, which paints with it.
    if (brush) ::DeleteObject(brush);
  });
}

void WebViewWindow::attach(ICoreWebView2Environment* environment) {
  environment_ = Com<ICoreWebView2Environment>::share(environment);
  std::weak_ptr<WebViewWindow> self = weak_from_this();
  auto done =
      Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::make(
          kIidControllerCompletedHandler, [self](HRESULT result, ICoreWebView2Controller* created) {
            auto window = self.lock();
            // The window object may go while the controller is being made; there is nobody left to
            // tell then.
            if (!window) return S_OK;
            if (FAILED(result) || !created) {
              window->webview_failed(
                  windows_impl::win_error(static_cast<std::uint32_t>(result), "the webview could not be created"));
              return S_OK;
            }
            window->webview_ready(Com<ICoreWebView2Controller>::share(created));
            return S_OK;
          });
  HRESULT started = environment->lpVtbl->CreateCoreWebView2Controller(environment, window_, done.get());
  // A creation that cannot start does not call the handler, so it is reported here.
  if (FAILED(started)) {
    webview_failed(windows_impl::win_error(static_cast<std::uint32_t>(started), "the webview could not be created"));
  }
}

void WebViewWindow::webview_failed(const Error& error) {
  auto system = system_.lock();
  if (system && system->settings().webview_failed) system->settings().webview_failed(label_, error);
}

void WebViewWindow::webview_ready(Com<ICoreWebView2Controller> controller) {
  // The window was destroyed while its webview was being made. The controller is closed
  // explicitly, since nothing else will do it.
  if (!window_) {
    controller->lpVtbl->Close(controller.get());
    return;
  }
  controller_ = std::move(controller);
  Com<ICoreWebView2> webview;
  controller_->lpVtbl->get_CoreWebView2(controller_.get(), webview.put());
  if (!webview) {
    webview_failed(Error("the webview has no page"));
    return;
  }
  webview_ = std::move(webview);
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->lpVtbl->get_Settings(webview_.get(), settings.put())) && settings) {
    ICoreWebView2Settings* s = settings.get();
    s->lpVtbl->put_IsScriptEnabled(s, TRUE);
    s->lpVtbl->put_IsWebMessageEnabled(s, TRUE);
    // Off until open_devtools allows them.
    s->lpVtbl->put_AreDevToolsEnabled(s, FALSE);
    s->lpVtbl->put_IsStatusBarEnabled(s, FALSE);
    s->lpVtbl->put_AreHostObjectsAllowed(s, FALSE);
    s->lpVtbl->put_IsZoomControlEnabled(s, FALSE);
  }
  // The webview is back, so reload() goes to it again.
  webview_lost_ = false;
  // Catches up with what was set while there was no webview: the colour, the DPI, the size and
  // whether the window is shown.
  apply_webview_background();
  apply_rasterization_scale(::GetDpiForWindow(window_));
  fit_webview();
  set_webview_visible(::IsWindowVisible(window_) != FALSE);
  // The handlers and the filter must be in place before add_page_script, which leads to the first
  // navigation; without them its request for the page would go unanswered.
  subscribe();
  std::wstring filter = wide(scheme_) + L"://*";
  webview_->lpVtbl->AddWebResourceRequestedFilter(webview_.get(), filter.c_str(), kWebResourceContextAll);
  add_page_script();
}

// The script is added asynchronously: the first page loads once it is in
// place, so that no document starts without it. Without it the page has no
// message bridge and every command would hang: the webview has failed.
void WebViewWindow::add_page_script() {
  // The prelude comes first, so that the application's script can already use the message handler.
  std::wstring script = wide(std::string(kPrelude) + options_.initialization_script);
  std::weak_ptr<WebViewWindow> self = weak_from_this();
  auto added = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
      kIidAddScriptCompletedHandler, [self](HRESULT result, LPCWSTR) {
        auto window = self.lock();
        // The webview can also be gone while the window lives, when its browser process ended in
        // between.
        if (!window || !window->webview_) return S_OK;
        if (FAILED(result)) {
          window->webview_failed(windows_impl::win_error(static_cast<std::uint32_t>(result), kBridgeFailed));
          return S_OK;
        }
        std::wstring page = wide(app_page_uri(window->scheme_, window->options_.app_path));
        window->webview_->lpVtbl->Navigate(window->webview_.get(), page.c_str());
        return S_OK;
      });
  HRESULT started = webview_->lpVtbl->AddScriptToExecuteOnDocumentCreated(webview_.get(), script.c_str(), added.get());
  if (FAILED(started)) webview_failed(windows_impl::win_error(static_cast<std::uint32_t>(started), kBridgeFailed));
}

void WebViewWindow::subscribe() {
  // The webview holds these handlers and the window holds the webview, so a shared reference here
  // would be a circle that keeps both alive.
  std::weak_ptr<WebViewWindow> self = weak_from_this();
  ICoreWebView2* view = webview_.get();
  // Shared by the registrations below and not kept: no handler is removed singly, they go with the
  // webview.
  EventRegistrationToken token{};

  // Only the application's own pages load, in the window and in its frames.
  auto starting = [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args, bool top) {
    auto window = self.lock();
    if (!window) return S_OK;
    TaskString uri;
    args->lpVtbl->get_Uri(args, uri.put());
    // A refused navigation returns before the queue is closed, so the page that stays goes on
    // receiving its work.
    if (!scheme_of(narrow(uri.str()), window->scheme_)) {
      args->lpVtbl->put_Cancel(args, TRUE);
      return S_OK;
    }
    // A frame's navigation does not replace the main document, so the queue and the page-load hook
    // are left alone.
    if (!top) return S_OK;
    // Work for the page waits for the document this navigation brings.
    window->page_work_.close();
    if (window->on_page_load_) window->on_page_load_(PageLoad::Started);
    return S_OK;
  };
  using Starting =
      Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
  auto top = Starting::make(kIidNavigationStartingHandler,
                            [starting](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
                              return starting(sender, args, true);
                            });
  view->lpVtbl->add_NavigationStarting(view, top.get(), &token);
  auto frames = Starting::make(kIidNavigationStartingHandler,
                               [starting](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
                                 return starting(sender, args, false);
                               });
  view->lpVtbl->add_FrameNavigationStarting(view, frames.get(), &token);

  using Completed = Callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationCompletedEventArgs*>;
  auto completed = Completed::make(kIidNavigationCompletedHandler,
                                   [self](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                     if (auto window = self.lock()) window->navigation_completed(args);
                                     return S_OK;
                                   });
  view->lpVtbl->add_NavigationCompleted(view, completed.get(), &token);

  // No page opens a window of its own: a web address goes to the browser.
  auto new_window =
      Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
               ICoreWebView2NewWindowRequestedEventArgs*>::make(kIidNewWindowRequestedHandler,
                                                                [self](ICoreWebView2*,
                                                                       ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                                  // Set before the lock, so that WebView2 opens no
                                                                  // window of its own even when ours is already gone.
                                                                  args->lpVtbl->put_Handled(args, TRUE);
                                                                  if (auto window = self.lock()) {
                                                                    window->new_window_requested(args);
                                                                  }
                                                                  return S_OK;
                                                                });
  view->lpVtbl->add_NewWindowRequested(view, new_window.get(), &token);

  auto requested =
      Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
               ICoreWebView2WebResourceRequestedEventArgs*>::make(kIidWebResourceRequestedHandler,
                                                                  [self](ICoreWebView2*,
                                                                         ICoreWebView2WebResourceRequestedEventArgs*
                                                                             args) {
                                                                    if (auto window = self.lock()) window->serve(args);
                                                                    return S_OK;
                                                                  });
  view->lpVtbl->add_WebResourceRequested(view, requested.get(), &token);

  auto message =
      Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>::
          make(kIidWebMessageReceivedHandler, [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto window = self.lock();
            if (!window) return S_OK;
            TaskString text;
            // A message that is not a string is dropped; the prelude sends strings.
            if (FAILED(args->lpVtbl->TryGetWebMessageAsString(args, text.put()))) return S_OK;
            TaskString source;
            args->lpVtbl->get_Source(args, source.put());
            PageMessage page;
            page.text = narrow(text.str());
            page.page_uri = narrow(source.str());
            // Compared with the address of the application's root page. A message from another
            // page is still delivered, with the flag false, so the receiver has to look at it.
            page.app_origin = page.page_uri.starts_with(app_page_uri(window->scheme_, "/"));
            if (auto system = window->system_.lock()) system->deliver(window, std::move(page));
            return S_OK;
          });
  view->lpVtbl->add_WebMessageReceived(view, message.get(), &token);

  auto failed =
      Callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>::make(
          kIidProcessFailedHandler, [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            auto window = self.lock();
            if (!window) return S_OK;
            // Stands in when the event brings no arguments.
            ProcessFailedKind kind = kUnknownProcessExited;
            if (args) args->lpVtbl->get_ProcessFailedKind(args, &kind);
            window->process_failed(kind);
            return S_OK;
          });
  HRESULT watched = view->lpVtbl->add_ProcessFailed(view, failed.get(), &token);
  // Not being able to watch is noted but does not fail the webview: the page works, though the
  // loss of its processes would go unreported.
  if (FAILED(watched)) {
    note(fmt::format("the end of the page's processes cannot be watched: {}",
                     windows_impl::win_error(static_cast<std::uint32_t>(watched), "add_ProcessFailed failed")));
  }
}

// Only web addresses leave the window, as the opener's scope allows: the
// app's own scheme, files and other handlers are not started from a page.
void WebViewWindow::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  TaskString uri;
  if (FAILED(args->lpVtbl->get_Uri(args, uri.put()))) return;
  std::string address = narrow(uri.str());
  // "https:" addresses go on to the hook; one that starts with "mailto:" is noted and dropped.
  if (!scheme_of(address, "http") && !scheme_of(address, "https")) {
    note(fmt::format("a new window for {} was refused", address));
    return;
  }
  auto system = system_.lock();
  if (system && system->settings().open_link) system->settings().open_link(label_, address);
}

// The application's scheme, answered from the content lookup.
void WebViewWindow::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  auto system = system_.lock();
  // The response is made by the environment, which is gone once the browser process has ended.
  // Returning without put_Response leaves the request to WebView2.
  if (!system || !system->settings().serve || !environment_) return;
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->lpVtbl->get_Request(args, request.put())) || !request) return;
  TaskString uri;
  request->lpVtbl->get_Uri(request.get(), uri.put());
  std::string address = narrow(uri.str());
  if (!scheme_of(address, scheme_)) return;
  SchemeReply reply = system->settings().serve(request_path(address));
  // WebView2 takes the headers as one text, with a line break between them and none at the end.
  std::string headers = "Content-Type: " + reply.content_type;
  for (const auto& [name, value] : reply.headers) headers += "\r\n" + name + ": " + value;
  // SHCreateMemStream copies the bytes, so the reply may end with this method while the webview is
  // still reading.
  Com<IStream> content = Com<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(reply.body.data()), static_cast<UINT>(reply.body.size())));
  Com<ICoreWebView2WebResourceResponse> response;
  std::wstring reason = reply.status == 200 ? L"OK" : L"Error";
  HRESULT made = environment_->lpVtbl->CreateWebResourceResponse(environment_.get(), content.get(), reply.status,
                                                                 reason.c_str(), wide(headers).c_str(), response.put());
  if (SUCCEEDED(made)) args->lpVtbl->put_Response(args, response.get());
}

void WebViewWindow::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  // Without arguments the navigation counts as succeeded.
  BOOL succeeded = TRUE;
  WebErrorStatus status = kWebErrorUnknown;
  if (args) {
    args->lpVtbl->get_IsSuccess(args, &succeeded);
    args->lpVtbl->get_WebErrorStatus(args, &status);
  }
  if (std::optional<std::string> failure = navigation_failure(succeeded != FALSE, status)) {
    webview_failed(Error(*failure));
  }
  // Opened after a failed navigation too, so that held work does not wait for a page that may not
  // come. The finished hook likewise runs in both cases and does not say which it was.
  if (webview_) page_work_.open(webview_.get());
  if (on_page_load_) on_page_load_(PageLoad::Finished);
}

// Whether the page comes back is the window's listeners' to decide, by a
// reload; a browser process that ended takes the webview with it, so that
// reload makes it again.
void WebViewWindow::process_failed(ProcessFailedKind kind) {
  ProcessFailureResponse response = process_failure_response(kind);
  switch (response.action) {
    case ProcessFailureAction::Nothing:
      return;
    case ProcessFailureAction::LogOnly:
      note(fmt::format("the page's process {}", response.reason));
      return;
    case ProcessFailureAction::RecreateWebview:
      // Before the event is sent: a listener that calls reload() from inside it must find
      // webview_lost_ set, or no new webview would be made.
      drop_webview();
      break;
    // The webview outlives the page's process here, so a listener's reload() goes straight to it.
    case ProcessFailureAction::ReloadPage:
      break;
  }
  WindowEvent event{PageProcessEnded{response.reason}};
  emit(event);
}

void WebViewWindow::drop_webview() {
  if (controller_) controller_->lpVtbl->Close(controller_.get());
  // Has to come before environment_ is reset, as the system compares this pointer with its own.
  if (auto system = system_.lock()) system->environment_lost(environment_.get());
  webview_.reset();
  controller_.reset();
  environment_.reset();
  // Closed, not cleared as in destroyed(): the window lives on, and its work waits for the page of
  // the next webview.
  page_work_.close();
  webview_lost_ = true;
}

// Later on the loop: the reload comes from inside the failure's event.
void WebViewWindow::recreate_webview() {
  // Cleared right away, so that a second reload() before the new webview is there does not post a
  // second rebuild.
  webview_lost_ = false;
  std::weak_ptr<WebViewWindow> self = weak_from_this();
  ui::post([self] {
    auto window = self.lock();
    // The window may have been closed before the posted work had its turn.
    if (!window || !window->window_) return;
    if (auto system = window->system_.lock()) system->rebuild(window);
  });
}

void WebViewWindow::note(std::string_view text) {
  auto system = system_.lock();
  if (system && system->settings().webview_note) system->settings().webview_note(label_, text);
}

void WebViewWindow::destroyed() {
  // Listeners or forget() may drop the last other reference; this one keeps the object alive to
  // the end of the method.
  auto keep = shared_from_this();
  if (controller_) controller_->lpVtbl->Close(controller_.get());
  webview_.reset();
  controller_.reset();
  environment_.reset();
  page_work_.clear();
  // Before the event, so that a listener's query is told the window is gone instead of asking a
  // dying handle.
  window_ = nullptr;
  WindowEvent event{Destroyed{}};
  emit(event);
  // After the event, so that listeners can still find the window by its label.
  if (auto system = system_.lock()) system->forget(label_);
}

LRESULT WebViewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (!close_vetoed()) ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      destroyed();
      return 0;
    case WM_ACTIVATE: {
      // The default handling gives the host window the focus: the webview
      // takes it after that.
      LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
      // The high word of wparam tells whether the window is minimized, so the whole value goes to
      // the rule, while the event below looks at the low word alone.
      if (activation_moves_focus(wparam)) move_focus();
      WindowEvent focused{Focused{LOWORD(wparam) != WA_INACTIVE}};
      emit(focused);
      return result;
    }
    case WM_SIZE:
      fit_webview();
      note_size();
      // Minimizing and restoring arrive as size changes, which makes this the place to notice
      // them.
      note_visibility();
      break;
    case WM_MOVE:
      // The webview is told of moves so that what it places in screen coordinates, such as its
      // popups, follows the window.
      if (controller_) controller_->lpVtbl->NotifyParentWindowPositionChanged(controller_.get());
      break;
    case WM_SHOWWINDOW:
      note_visibility(wparam != FALSE);
      break;
    case WM_GETMINMAXINFO: {
      if (!window_) break;
      // Worked out anew for each message, so the smallest size follows the present DPI and style.
      RECT least = outer_rect(options_.min_inner_size);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{least.right - least.left, least.bottom - least.top};
      return 0;
    }
    case WM_ERASEBKGND:
      // Without a colour of its own the window leaves erasing to the default handling; returning 1
      // says that it has been done.
      if (!background_) break;
      {
        RECT rect{};
        ::GetClientRect(window_, &rect);
        ::FillRect(reinterpret_cast<HDC>(wparam), &rect, background_);
      }
      return 1;
    case WM_SETTINGCHANGE:
      // Windows names the changed setting in lparam, which may be null. A window with a theme of
      // its own ignores the change.
      if (!theme_ && lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        apply_theme(std::nullopt);
        WindowEvent changed{ThemeChanged{system_theme()}};
        emit(changed);
      }
      break;
    case WM_DROPFILES:
      files_dropped(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_DPICHANGED: {
      // Windows suggests a rectangle that keeps the window's apparent size on the new monitor.
      // Moving there sends WM_SIZE, which fits the webview; its scale follows from the new DPI in
      // the high word.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      apply_rasterization_scale(HIWORD(wparam));
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK WebViewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The first message that carries the create parameters. window_ is set here because handle uses
  // it for the messages that follow, while CreateWindowExW has not returned yet.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<WebViewWindow*>(created->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WebViewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_GETMINMAXINFO comes even before WM_NCCREATE, when no object is stored yet, and goes to the
  // default handling.
  if (!self || self->window_ != window) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

}  // namespace

std::string_view page_prelude_script() { return kPrelude; }

Result<std::shared_ptr<WebViewWindowSystem>> WebViewWindowSystem::make(WebSettings settings) {
  // A missing or too old runtime fails here, before a window exists. For a fixed-version runtime
  // the version check has to wait for the environment.
  QN_TRY(RuntimeLocation runtime, find_runtime(system_runtime_sources()));
  return std::shared_ptr<WebViewWindowSystem>(std::make_shared<SystemState>(std::move(settings), std::move(runtime)));
}

}  // namespace platform::webview2
