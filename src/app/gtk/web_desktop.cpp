#include "app/gtk/web_desktop.hpp"

#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "core/hotkey/hotkey.hpp"
#include "feat/window/lightweight.hpp"
#include "feat/window/window_manager.hpp"
#include "logging/log.hpp"
#include "platform/tray.hpp"
#include "runtime/runtime_handle.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::window_manager";

class WebDesktop final : public Desktop {
 public:
  explicit WebDesktop(WebDesktopParts parts) : windows_(parts.windows), content_(std::move(parts.content)) {
    window_manager::install_host({parts.windows, std::move(parts.page_script)});
    hotkey::Hotkey::global().set_service(std::move(parts.shortcuts));
  }

  runtime::Task<bool> create_main_window(bool should_create) override {
    if (should_create) co_await follow_controller();
    co_return co_await window_manager::create_main_window(should_create);
  }

  void restore_main_window() override {
    runtime::RuntimeHandle::global().spawn([]() -> runtime::Task<void> { co_await lightweight::open_dashboard(); });
  }

  runtime::Task<Status> create_tray(bool left_click_menu) override {
    std::shared_ptr<platform::TrayHost> host = co_await desktop_tray_host();
    co_return co_await create_tray_on(std::move(host), left_click_menu);
  }
  runtime::Task<Status> update_tray_part() override { return headless_->update_tray_part(); }
  runtime::Task<Status> timer_init() override { return headless_->timer_init(); }
  runtime::Task<void> hotkey_init(bool skip) override { return hotkey::Hotkey::global().init(skip); }
  std::uint64_t close_listener_generation() const override { return lightweight::listener_generation(); }
  void arm_close_listener(std::uint64_t generation) override { lightweight::arm_close_listener(generation); }
  void disable_auto_lightweight_mode() override { lightweight::disable_auto_lightweight_mode(); }
  // The tray, text tables and the profile timer: as the headless shell has
  // them.
  runtime::Task<Status> rebuild_tray_menu() override { return headless_->rebuild_tray_menu(); }
  runtime::Task<Status> update_tray_icon() override { return headless_->update_tray_icon(); }
  runtime::Task<void> update_tray_tooltip() override { return headless_->update_tray_tooltip(); }
  Status set_tray_menu_on_left_click(bool on) override { return headless_->set_tray_menu_on_left_click(on); }
  runtime::Task<Status> update_hotkeys(std::vector<std::string> hotkeys) override {
    co_return hotkey::Hotkey::global().update(std::move(hotkeys));
  }
  void apply_language(std::string language) override { headless_->apply_language(std::move(language)); }
  runtime::Task<Status> refresh_timer() override { return headless_->refresh_timer(); }
  runtime::Task<void> enter_lightweight_mode() override { (void)co_await lightweight::entry_lightweight_mode_async(); }
  bool lightweight_active() const override { return lightweight::is_in_lightweight_mode(); }
  void apply_auto_backup_settings(AutoBackupSettings settings) override {
    headless_->apply_auto_backup_settings(settings);
  }
  desktop::WindowState main_window_state() const override {
    auto window = windows_->find(resolve::window::kMainLabel);
    if (!window) return desktop::WindowState::NotExist;
    if (window->is_minimized().value_or(false)) return desktop::WindowState::Minimized;
    if (!window->is_visible().value_or(false)) return desktop::WindowState::Hidden;
    return window->is_focused().value_or(false) ? desktop::WindowState::VisibleFocused
                                                : desktop::WindowState::VisibleUnfocused;
  }

 private:
  // The session's tray host when there is one; else the stand-in, so that
  // refreshes keep their one road and nobody sees them.
  static runtime::Task<std::shared_ptr<platform::TrayHost>> desktop_tray_host() {
    auto ask = [] { return platform::make_desktop_tray_host(); };
    Result<std::shared_ptr<platform::TrayHost>> host =
        co_await runtime::RuntimeHandle::current().spawn_blocking(std::move(ask));
    if (host.ok()) co_return std::move(*host);
    QN_LOG_WARN(LogCategory::Tray, "The tray icon is not shown: {}", host.error());
    co_return platform::make_tray_model_host();
  }

  // Pages may reach the core's controller as the current settings name it.
  runtime::Task<void> follow_controller() {
    Draft<IClashTemp> clash = co_await Config::clash();
    ClashInfo info = IClashTemp::get_client_info(*clash.latest());
    content_->set_controller_sources({"http://" + info.server, "ws://" + info.server});
  }

  std::shared_ptr<platform::WebWindowSystem> windows_;
  std::shared_ptr<gtk::PageContent> content_;
  std::shared_ptr<Desktop> headless_ = make_headless_desktop();
};

}  // namespace

std::shared_ptr<Desktop> make_web_desktop(WebDesktopParts parts) {
  return std::make_shared<WebDesktop>(std::move(parts));
}

}  // namespace app
