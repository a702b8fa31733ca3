#include "platform/windows/notify_icon.hpp"

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/tray.hpp"
#include "platform/windows/icon_image.hpp"
#include "platform/windows/tray_menu.hpp"
#include "platform/windows/ui_loop.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

using windows_impl::wide;

constexpr UINT kIconMessage = WM_APP + 20;
constexpr wchar_t kWindowClass[] = L"QuenorNotifyIconWindow";

// wcsncpy into a fixed field, cut to fit.
template <std::size_t N>
void copy_field(wchar_t (&field)[N], std::string_view text) {
  std::wstring value = wide(text);
  if (value.size() >= N) value.resize(N - 1);
  std::copy(value.begin(), value.end(), field);
  field[value.size()] = L'\0';
}

class NotifyIconTray;

// Every icon of the process, by its id, for the window procedure and the
// balloons. On the loop thread.
std::map<UINT, NotifyIconTray*>& icons() {
  static std::map<UINT, NotifyIconTray*> all;
  return all;
}

HWND icon_window();

class NotifyIconTray final : public Tray {
 public:
  NotifyIconTray(TrayOptions options, UINT uid) : options_(std::move(options)), uid_(uid) {}
  ~NotifyIconTray() override {
    ui::invoke([this] {
      NOTIFYICONDATAW data = base();
      ::Shell_NotifyIconW(NIM_DELETE, &data);
      icons().erase(uid_);
      if (icon_) ::DestroyIcon(icon_);
      menu_.reset();
    });
  }

  Status add() {
    QN_CHECK(replace_icon(options_.icon));
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_;
    copy_field(data.szTip, options_.tooltip);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return Error("the notification area refused the icon");
    icons()[uid_] = this;
    return Status{};
  }
  // After the taskbar came back (the shell restarted).
  void readd() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_;
    copy_field(data.szTip, options_.tooltip);
    ::Shell_NotifyIconW(NIM_ADD, &data);
  }

  const std::string& id() const override { return options_.id; }

  Status set_menu(TrayMenu menu) override {
    std::vector<std::string> commands;
    QN_TRY(windows_impl::TrayMenuHandle built, windows_impl::build_tray_menu(menu.items, commands));
    menu_ = std::move(built);
    commands_ = std::move(commands);
    return Status{};
  }
  Status set_icon(RgbaImage icon) override {
    QN_CHECK(replace_icon(icon));
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_ICON;
    data.hIcon = icon_;
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return Error("the notification area refused the icon");
    return Status{};
  }
  Status set_tooltip(std::string tooltip) override {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_TIP;
    copy_field(data.szTip, tooltip);
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return Error("the notification area refused the tooltip");
    options_.tooltip = std::move(tooltip);
    return Status{};
  }
  Status set_show_menu_on_left_click(bool on) override {
    options_.menu_on_left_click = on;
    return Status{};
  }

  Status balloon(std::string_view title, std::string_view body) {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    copy_field(data.szInfoTitle, title);
    copy_field(data.szInfo, body);
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return Error("the notification area refused the notification");
    return Status{};
  }

  // The shell's message about the icon: the mouse message in lparam.
  void mouse(UINT message) {
    switch (message) {
      case WM_LBUTTONDOWN:
        icon_event(TrayClick{MouseButton::Left, ButtonState::Down});
        return;
      case WM_LBUTTONUP:
        icon_event(TrayClick{MouseButton::Left, ButtonState::Up});
        if (options_.menu_on_left_click) show_menu();
        return;
      case WM_RBUTTONDOWN:
        icon_event(TrayClick{MouseButton::Right, ButtonState::Down});
        return;
      case WM_RBUTTONUP:
        icon_event(TrayClick{MouseButton::Right, ButtonState::Up});
        show_menu();
        return;
      case WM_MBUTTONDOWN:
        icon_event(TrayClick{MouseButton::Middle, ButtonState::Down});
        return;
      case WM_MBUTTONUP:
        icon_event(TrayClick{MouseButton::Middle, ButtonState::Up});
        return;
      case WM_LBUTTONDBLCLK:
        icon_event(TrayDoubleClick{MouseButton::Left});
        return;
      case WM_MOUSEMOVE:
        if (!hovered_) icon_event(TrayEnter{});
        hovered_ = true;
        icon_event(TrayMove{});
        return;
      default:
        return;
    }
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = icon_window();
    data.uID = uid_;
    return data;
  }

  Status replace_icon(const RgbaImage& image) {
    QN_TRY(HICON icon, windows_impl::icon_from_image(image));
    if (icon_) ::DestroyIcon(icon_);
    icon_ = icon;
    return Status{};
  }

  void show_menu() {
    if (!menu_) return;
    POINT at{};
    ::GetCursorPos(&at);
    HWND owner = icon_window();
    // The menu closes when the user clicks elsewhere only while its owner is
    // the foreground window.
    ::SetForegroundWindow(owner);
    UINT chosen = static_cast<UINT>(
        ::TrackPopupMenuEx(menu_.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, owner, nullptr));
    ::PostMessageW(owner, WM_NULL, 0, 0);
    if (chosen < windows_impl::kFirstTrayCommand || chosen - windows_impl::kFirstTrayCommand >= commands_.size())
      return;
    std::string id = commands_[chosen - windows_impl::kFirstTrayCommand];
    if (options_.on_menu_event) options_.on_menu_event(id);
  }

  void icon_event(TrayIconEvent event) {
    if (options_.on_icon_event) options_.on_icon_event(event);
  }

  TrayOptions options_;
  UINT uid_;
  HICON icon_ = nullptr;
  windows_impl::TrayMenuHandle menu_;
  std::vector<std::string> commands_;
  bool hovered_ = false;
};

LRESULT CALLBACK icon_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  static const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  if (message == kIconMessage) {
    auto found = icons().find(static_cast<UINT>(wparam));
    if (found != icons().end()) found->second->mouse(static_cast<UINT>(lparam));
    return 0;
  }
  if (message == taskbar_created && taskbar_created != 0) {
    for (auto& [uid, tray] : icons()) tray->readd();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window: the icons' messages come to it, and it owns
// their menus (a message-only window cannot be the foreground window).
HWND icon_window() {
  static HWND window = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = icon_window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    ::RegisterClassExW(&window_class);
    return ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Quenor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             window_class.hInstance, nullptr);
  }();
  return window;
}

class NotifyIconHost final : public TrayHost {
 public:
  Result<std::shared_ptr<Tray>> create(TrayOptions options) override {
    std::optional<Result<std::shared_ptr<Tray>>> made;
    bool ran = ui::invoke([&] { made = create_here(std::move(options)); });
    if (!ran) return Error("the window loop has ended");
    return std::move(*made);
  }
  std::shared_ptr<Tray> find(std::string_view id) const override {
    std::lock_guard guard(lock_);
    auto found = trays_.find(std::string(id));
    return found == trays_.end() ? nullptr : found->second;
  }
  Status run_on_main(std::function<void()> job) override {
    if (!ui::post(std::move(job))) return Error("the window loop has ended");
    return Status{};
  }

 private:
  Result<std::shared_ptr<Tray>> create_here(TrayOptions options) {
    if (find(options.id)) return Error(fmt::format("a tray icon {:?} exists already", options.id));
    if (!icon_window()) return windows_impl::last_error("failed to create the tray icon's window");
    std::string id = options.id;
    auto tray = std::make_shared<NotifyIconTray>(std::move(options), next_uid_++);
    QN_CHECK(tray->add());
    std::lock_guard guard(lock_);
    trays_[id] = tray;
    return std::shared_ptr<Tray>(tray);
  }

  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<NotifyIconTray>> trays_;
  UINT next_uid_ = 1;
};

}  // namespace

Result<std::shared_ptr<TrayHost>> make_desktop_tray_host() {
  if (!ui::message_window()) return Error("no desktop: the window loop is not open");
  return std::shared_ptr<TrayHost>(std::make_shared<NotifyIconHost>());
}

namespace windows_impl {

Status show_balloon(std::string_view title, std::string_view body) {
  if (icons().empty()) return Error("the process has no notification area icon to show it on");
  return icons().begin()->second->balloon(title, body);
}

}  // namespace windows_impl

}  // namespace platform
