#include "app/gtk/gtk_app.hpp"
#include "app/main_window.hpp"
#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "logging/log.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::window_manager";

// Until closing means what the settings say, closing the main window hides it.
void hide_on_close(platform::Window& window) {
  window.on_event([&window](platform::WindowEvent& event) {
    auto* close = std::get_if<platform::CloseRequested>(&event);
    if (!close) return;
    close->prevent();
    if (Status hidden = window.hide(); !hidden.ok()) QN_LOG_FAILURE(LogCategory::Window, hidden.error());
  });
}

class GtkDesktop final : public Desktop, public std::enable_shared_from_this<GtkDesktop> {
 public:
  explicit GtkDesktop(GtkDesktopParts parts)
      : host_{parts.windows, std::move(parts.page_script)}, content_(std::move(parts.content)) {}

  runtime::Task<bool> create_main_window(bool should_create) override {
    if (should_create) co_await follow_controller();
    bool created = co_await window_manager::create_main_window(host_, should_create);
    if (!created) co_return false;
    if (auto window = host_.windows->find(resolve::window::kMainLabel)) hide_on_close(*window);
    co_return true;
  }

  void restore_main_window() override {
    if (auto window = host_.windows->find(resolve::window::kMainLabel)) {
      for (Status status : {window->unminimize(), window->show(), window->set_focus()})
        if (!status.ok()) QN_LOG_FAILURE(LogCategory::Window, status.error());
      return;
    }
    std::shared_ptr<GtkDesktop> self = shared_from_this();
    runtime::RuntimeHandle::global().spawn(
        [self]() -> runtime::Task<void> { (void)co_await self->create_main_window(true); });
  }

  Status create_tray(const IKestrin& settings, bool left_click_menu) override {
    return headless_->create_tray(settings, left_click_menu);
  }
  runtime::Task<Status> update_tray_part() override { return headless_->update_tray_part(); }
  runtime::Task<Status> timer_init() override { return headless_->timer_init(); }
  runtime::Task<void> hotkey_init(bool skip) override { return headless_->hotkey_init(skip); }
  std::uint64_t close_listener_generation() const override { return headless_->close_listener_generation(); }
  void arm_close_listener(std::uint64_t generation) override { headless_->arm_close_listener(generation); }
  runtime::Task<void> enter_lightweight_mode() override { return headless_->enter_lightweight_mode(); }
  bool lightweight_active() const override { return headless_->lightweight_active(); }
  void apply_auto_backup_settings(AutoBackupSettings settings) override {
    headless_->apply_auto_backup_settings(settings);
  }
  runtime::Task<void> show_notification(desktop::NotificationEvent event) override {
    return headless_->show_notification(event);
  }
  desktop::WindowState main_window_state() const override {
    auto window = host_.windows->find(resolve::window::kMainLabel);
    if (!window) return desktop::WindowState::NotExist;
    if (window->is_minimized().value_or(false)) return desktop::WindowState::Minimized;
    if (!window->is_visible().value_or(false)) return desktop::WindowState::Hidden;
    return window->is_focused().value_or(false) ? desktop::WindowState::VisibleFocused
                                                : desktop::WindowState::VisibleUnfocused;
  }

 private:
  // Pages may reach the core's controller as the current settings name it.
  runtime::Task<void> follow_controller() {
    Draft<IClashTemp> clash = co_await Config::clash();
    ClashInfo info = IClashTemp::get_client_info(*clash.latest());
    content_->set_controller_sources({"http://" + info.server, "ws://" + info.server});
  }

  MainWindowHost host_;
  std::shared_ptr<gtk::PageContent> content_;
  std::shared_ptr<Desktop> headless_ = make_headless_desktop();
};

}  // namespace

std::shared_ptr<Desktop> make_gtk_desktop(GtkDesktopParts parts) {
  return std::make_shared<GtkDesktop>(std::move(parts));
}

Result<platform::gtk::WebSettings> client_web_settings(std::shared_ptr<gtk::PageContent> content) {
  QN_TRY(auto home, dirs::app_home_dir());
  platform::gtk::WebSettings settings;
  settings.scheme = std::string(gtk::kAppScheme);
  settings.data_dir = home / "webview" / "data";
  settings.cache_dir = home / "webview" / "cache";
  settings.serve = [content](std::string_view path) { return content->serve(path); };
  return settings;
}

Result<AppParts> make_gtk_parts(const app_context::EmbeddedAssets& assets, std::string page_script) {
  auto content = std::make_shared<gtk::PageContent>(assets);
  QN_TRY(auto settings, client_web_settings(content));
  auto windows = platform::gtk::GtkWindowSystem::make(std::move(settings));
  return AppParts{shell::make_gtk_shell(windows), make_gtk_desktop({windows, content, std::move(page_script)})};
}

}  // namespace app
