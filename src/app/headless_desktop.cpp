#include <algorithm>

#include "app/desktop.hpp"
#include "i18n/i18n.hpp"
#include "logging/log.hpp"
#include "app/pipeline.hpp"
#include "config/config.hpp"
#include "core/timer/timer.hpp"
#include "core/tray/actions.hpp"
#include "core/tray/tray.hpp"
#include "feat/backup/auto_backup.hpp"
#include "feat/window/lightweight.hpp"
#include "platform/tray.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::notification";

class HeadlessDesktop final : public Desktop {
 public:
  runtime::Task<bool> create_main_window(bool) override { co_return false; }
  void restore_main_window() override {}
  runtime::Task<Status> create_tray(bool left_click_menu) override {
    return create_tray_on(platform::make_tray_model_host(), left_click_menu);
  }
  runtime::Task<Status> update_tray_part() override { return tray::Tray::global().update_part(); }
  runtime::Task<Status> timer_init() override {
    timer::Timer::set_resolve_probe(&resolve::resolve_done);
    co_return co_await timer::Timer::global().init();
  }
  runtime::Task<void> hotkey_init(bool) override { co_return; }
  std::uint64_t close_listener_generation() const override { return missing_.close_listener_generation(); }
  void arm_close_listener(std::uint64_t generation) override { missing_.arm_close_listener(generation); }
  void disable_auto_lightweight_mode() override { missing_.disable_auto_lightweight_mode(); }
  runtime::Task<Status> rebuild_tray_menu() override { return tray::Tray::global().update_menu(); }
  runtime::Task<Status> update_tray_icon() override {
    Draft<IKestrin> settings = co_await Config::kestrin();
    co_return co_await tray::Tray::global().update_icon(settings.latest());
  }
  runtime::Task<void> update_tray_tooltip() override { return tray::Tray::global().update_tooltip(); }
  Status set_tray_menu_on_left_click(bool on) override { return tray::Tray::global().set_menu_on_left_click(on); }
  runtime::Task<Status> update_hotkeys(std::vector<std::string> hotkeys) override {
    return missing_.update_hotkeys(std::move(hotkeys));
  }
  void apply_language(std::string language) override { i18n::apply_language(language); }
  runtime::Task<Status> refresh_timer() override { return missing_.refresh_timer(); }
  // Lightweight mode frees the window's resources and keeps the process
  // alive without windows; a shell without windows is never in it, so its
  // termination signals always reach the quit flow.
  runtime::Task<void> enter_lightweight_mode() override { co_return; }
  bool lightweight_active() const override { return false; }
  void apply_auto_backup_settings(AutoBackupSettings settings) override {
    auto_backup::apply_settings({settings.interval_hours, settings.schedule_enabled, settings.on_change});
  }
  desktop::WindowState main_window_state() const override { return desktop::WindowState::NotExist; }

 private:
  desktop::MissingFacilities missing_;
};

}  // namespace

runtime::Task<Status> create_tray_on(std::shared_ptr<platform::TrayHost> host, bool left_click_menu) {
  tray::Tray& tray = tray::Tray::global();
  tray.set_host(std::move(host));
  tray.set_lightweight_probe(&lightweight::is_in_lightweight_mode);
  co_return co_await tray.create_tray_from_handle(left_click_menu, &tray::on_tray_icon_event, &tray::on_menu_event);
}

AutoBackupSettings auto_backup_settings(const IKestrin& settings) {
  const auto_backup::AutoBackupSettings derived = auto_backup::settings_from(settings);
  return AutoBackupSettings{derived.interval_hours, derived.schedule_enabled, derived.backup_on_change};
}

std::shared_ptr<Desktop> make_headless_desktop() { return std::make_shared<HeadlessDesktop>(); }

}  // namespace app
