#include "core/tray/actions.hpp"

#include <atomic>

#include <boost/json.hpp>

#include "brookwend/text.hpp"
#include "cmd/app_commands.hpp"
#include "cmd/profile/switch_profile.hpp"
#include "cmd/proxy_env.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/handle.hpp"
#include "core/tray/core_log.hpp"
#include "core/tray/tray.hpp"
#include "feat/clash/change_mode.hpp"
#include "feat/profile/switch_node.hpp"
#include "feat/proxy/toggle.hpp"
#include "feat/tun/tun.hpp"
#include "feat/window/clock.hpp"
#include "feat/window/lightweight.hpp"
#include "feat/window/window.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"

namespace tray {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::tray";
constexpr std::uint64_t kClickInterval = 300;

std::atomic<std::uint64_t> last_click{0};

void start(runtime::Task<void> task) { runtime::RuntimeHandle::global().spawn(std::move(task)); }

runtime::Task<void> switch_mode(std::string mode) {
  QN_LOG_INFO(LogCategory::ProxMode, "Switch Proxy Mode To: {}", mode);
  (void)co_await clash::change_clash_mode(std::move(mode));
}

runtime::Task<void> close_all_connections() {
  auto client = handle::Handle::global().mihomo();
  if (!client) co_return;
  Status closed = co_await client->close_all_connections();
  if (!closed.ok())
    QN_LOG_ERROR(LogCategory::Tray, "Failed to close all connections from tray: {}", closed.error().message());
}

runtime::Task<void> copy_env() {
  Status copied = co_await proxy::copy_clash_env();
  if (!copied.ok())
    QN_LOG_ERROR(LogCategory::Tray, "Failed to copy proxy environment variables from tray: {:#}", copied.error());
}

runtime::Task<void> toggle_lightweight() {
  if (lightweight::state() == lightweight::LightweightState::On) {
    (void)co_await lightweight::exit_lightweight_mode();
    co_return;
  }
  (void)co_await lightweight::entry_lightweight_mode_async();
}

// The node item's group and node as the shown menu recorded them; an id
// the shown menu does not hold selects nothing.
runtime::Task<void> switch_node(std::string id) {
  auto node = Tray::global().node_of(id);
  if (!node) co_return;
  Status switched = co_await feat::profile::switch_proxy_node(node->first, node->second, false);
  if (!switched.ok()) QN_LOG_ERROR(LogCategory::Tray, "Failed to switch proxy: {:#}", switched.error());
}

std::string debug_id(std::string_view id) {
  std::string out;
  brookwend::append_debug_quoted(out, id);
  return out;
}

}  // namespace

TrayClickAction parse_tray_event(std::string_view text) {
  if (text == "system_proxy") return TrayClickAction::SystemProxy;
  if (text == "tun_mode") return TrayClickAction::TunMode;
  if (text == "main_window") return TrayClickAction::MainWindow;
  if (text == "tray_menu") return TrayClickAction::TrayMenu;
  return TrayClickAction::Unknown;
}

std::string_view action_name(TrayClickAction action) {
  switch (action) {
    case TrayClickAction::SystemProxy:
      return "SystemProxy";
    case TrayClickAction::TunMode:
      return "TunMode";
    case TrayClickAction::MainWindow:
      return "MainWindow";
    case TrayClickAction::TrayMenu:
      return "TrayMenu";
    case TrayClickAction::Unknown:
      break;
  }
  return "Unknown";
}

bool should_handle_tray_click() {
  const std::uint64_t now = window::clock()->wall_millis();
  std::uint64_t last = last_click.load();
  if (now >= last && now - last < kClickInterval) {
    QN_LOG_DEBUG(LogCategory::Tray, "tray click rate limited");
    return false;
  }
  if (!last_click.compare_exchange_strong(last, now)) {
    QN_LOG_DEBUG(LogCategory::Tray, "tray click rate limited");
    return false;
  }
  return true;
}

void on_tray_icon_event(const platform::TrayIconEvent& event) {
  const auto* click = std::get_if<platform::TrayClick>(&event);
  if (!click || click->button != platform::MouseButton::Left || click->state != platform::ButtonState::Down) return;
  if (!should_handle_tray_click()) return;
  start(run_click_action());
}

void on_menu_event(std::string_view menu_id) {
  if (!should_handle_tray_click()) return;
  if (menu_id.empty()) return;
  start(run_menu_action(std::string(menu_id)));
}

runtime::Task<void> run_click_action() {
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  auto committed = kestrin.committed();
  const std::string text = committed->tray_event ? committed->tray_event->str() : std::string("main_window");
  const TrayClickAction action = parse_tray_event(text);
  QN_LOG_DEBUG(LogCategory::Tray, "tray event: {}", action_name(action));
  switch (action) {
    case TrayClickAction::SystemProxy:
      (void)co_await proxy::toggle_system_proxy();
      break;
    case TrayClickAction::TunMode:
      (void)co_await tun::toggle_tun_mode();
      break;
    case TrayClickAction::MainWindow:
      co_await lightweight::open_dashboard();
      break;
    case TrayClickAction::TrayMenu:
      break;
    case TrayClickAction::Unknown:
      QN_LOG_WARN(LogCategory::Tray, "invalid tray event: {}", text);
      break;
  }
}

runtime::Task<void> run_menu_action(std::string id) {
  if (id == "tray_rule_mode" || id == "tray_global_mode" || id == "tray_direct_mode") {
    co_await switch_mode(id.substr(5, id.size() - 10));
  } else if (id == "tray_dashboard") {
    QN_LOG_INFO(LogCategory::Tray, "托盘菜单点击: 打开窗口");
    co_await lightweight::open_dashboard();
  } else if (id == "tray_system_proxy") {
    (void)co_await proxy::toggle_system_proxy();
  } else if (id == "tray_tun_mode") {
    (void)co_await tun::toggle_tun_mode();
  } else if (id == "tray_close_all_connections") {
    co_await close_all_connections();
  } else if (id == "tray_copy_env") {
    co_await copy_env();
  } else if (id == "tray_conf_dir") {
    (void)co_await cmd::open_app_dir();
  } else if (id == "tray_core_dir") {
    (void)co_await cmd::open_core_dir();
  } else if (id == "tray_logs_dir") {
    (void)co_await cmd::open_logs_dir();
  } else if (id == "tray_app_log") {
    (void)co_await help::open_app_log();
  } else if (id == "tray_core_log") {
    (void)co_await help::open_core_log();
  } else if (id == "tray_restart_clash") {
    co_await clash::restart_clash_core();
  } else if (id == "tray_restart_app") {
    co_await clash::restart_app();
  } else if (id == "tray_exit") {
    co_await window::quit();
  } else if (id == "tray_lightweight_mode") {
    co_await toggle_lightweight();
  } else if (id.starts_with("profiles_")) {
    co_await feat::profile::toggle_proxy_profile(id.substr(9));
  } else if (id.starts_with("proxy_")) {
    co_await switch_node(std::move(id));
  } else {
    QN_LOG_DEBUG(LogCategory::Tray, "Unhandled tray menu event: {}", debug_id(id));
  }
}

}  // namespace tray

namespace clash {
namespace {
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::clash::core";
}  // namespace

runtime::Task<void> restart_clash_core() {
  Status restarted = co_await manager::CoreManager::global().restart_core_entry();
  if (restarted.ok()) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_return;
  }
  const std::string text = restarted.error().chain();
  handle::Handle::global().notice_message("set_config::error", text);
  QN_LOG_ERROR(LogCategory::Core, "restart core failed: {}", text);
}

}  // namespace clash

namespace feat::profile {
namespace {
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::profile";
}  // namespace

runtime::Task<void> toggle_proxy_profile(std::string uid) {
  Status switched = co_await cmd::profile::switch_profile(uid);
  if (!switched.ok())
    QN_LOG_ERROR(LogCategory::Config, "toggle proxy profile {} failed: {}", uid, switched.error().message());
}

}  // namespace feat::profile
