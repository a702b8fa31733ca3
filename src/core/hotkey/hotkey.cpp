#include "core/hotkey/hotkey.hpp"

#include "brookwend/text.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "feat/clash/change_mode.hpp"
#include "feat/proxy/toggle.hpp"
#include "feat/tun/tun.hpp"
#include "feat/window/lightweight.hpp"
#include "feat/window/window.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"

namespace hotkey {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::hotkey";

constexpr std::pair<HotkeyFunction, std::string_view> kNames[] = {
    {HotkeyFunction::OpenOrCloseDashboard, "open_or_close_dashboard"},
    {HotkeyFunction::ClashModeRule, "clash_mode_rule"},
    {HotkeyFunction::ClashModeGlobal, "clash_mode_global"},
    {HotkeyFunction::ClashModeDirect, "clash_mode_direct"},
    {HotkeyFunction::ToggleSystemProxy, "toggle_system_proxy"},
    {HotkeyFunction::ToggleTunMode, "toggle_tun_mode"},
    {HotkeyFunction::EntryLightweightMode, "entry_lightweight_mode"},
    {HotkeyFunction::ReactivateProfiles, "reactivate_profiles"},
    {HotkeyFunction::Quit, "quit"},
};

using desktop::NotificationEvent;
using desktop::NotificationKind;

runtime::Task<void> notify(NotificationKind kind, std::optional<bool> state = std::nullopt, std::string mode = {}) {
  NotificationEvent event{kind, state, std::move(mode)};
  co_await desktop::show_notification(std::move(event));
}

// Only a mode the core took is announced.
runtime::Task<void> change_mode(std::string mode, std::string label) {
  Status changed = co_await clash::change_clash_mode(std::move(mode));
  if (changed.ok()) co_await notify(NotificationKind::ClashModeChanged, std::nullopt, std::move(label));
}

runtime::Task<void> reactivate_profiles() {
  Result<manager::ConfigUpdate> update = co_await manager::CoreManager::global().update_config();
  if (!update.ok()) {
    const std::string text = update.error().message();
    QN_LOG_ERROR(LogCategory::Hotkey, "Failed to reactivate subscriptions via hotkey: {}", text);
    handle::Handle::global().notice_message("reactivate_profiles::error", text);
    co_return;
  }
  if (!update->outcome.is_valid()) {
    const std::string text = update->outcome.text();
    QN_LOG_WARN(LogCategory::Hotkey, "Hotkey profile reactivation failed validation: {}", text);
    handle::Handle::global().notice_message("reactivate_profiles::error", text);
    co_return;
  }
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_await notify(NotificationKind::ProfilesReactivated);
}

runtime::Task<void> run_function(HotkeyFunction function) {
  switch (function) {
    case HotkeyFunction::OpenOrCloseDashboard:
      co_await window::toggle_main_window();
      co_await notify(NotificationKind::DashboardToggled);
      co_return;
    case HotkeyFunction::ClashModeRule:
      co_return co_await change_mode("rule", "Rule");
    case HotkeyFunction::ClashModeGlobal:
      co_return co_await change_mode("global", "Global");
    case HotkeyFunction::ClashModeDirect:
      co_return co_await change_mode("direct", "Direct");
    case HotkeyFunction::ToggleSystemProxy: {
      std::optional<bool> state = co_await proxy::toggle_system_proxy();
      if (state) co_await notify(NotificationKind::SystemProxyToggled, state);
      co_return;
    }
    case HotkeyFunction::ToggleTunMode: {
      bool state = co_await tun::toggle_tun_mode();
      co_await notify(NotificationKind::TunModeToggled, state);
      co_return;
    }
    case HotkeyFunction::EntryLightweightMode:
      (void)co_await lightweight::entry_lightweight_mode_async();
      co_await notify(NotificationKind::LightweightModeEntered);
      co_return;
    case HotkeyFunction::ReactivateProfiles:
      co_return co_await reactivate_profiles();
    case HotkeyFunction::Quit:
      co_await notify(NotificationKind::AppQuit);
      co_await window::quit();
      co_return;
  }
}

bool main_window_focused() {
  auto window = handle::Handle::global().get_main_window();
  if (!window) return false;
  Result<bool> focused = window->is_focused();
  return focused.ok() && *focused;
}

std::vector<std::string> split_commas(std::string_view entry) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = entry.find(',', start);
    pieces.emplace_back(entry.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

runtime::Task<std::shared_ptr<const IKestrin>> latest_settings() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return settings.latest();
}

runtime::Task<std::shared_ptr<const IKestrin>> committed_settings() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return settings.committed();
}

}  // namespace

std::string_view name(HotkeyFunction function) {
  for (const auto& [value, text] : kNames)
    if (value == function) return text;
  return "quit";
}

Result<HotkeyFunction> parse_function(std::string_view text) {
  std::string_view trimmed = brookwend::trim_unicode_space(text);
  for (const auto& [value, known] : kNames)
    if (trimmed == known) return value;
  return Error("invalid hotkey function: " + std::string(text));
}

void on_shortcut_event(HotkeyHandlerState& state, const platform::Shortcut& shortcut, platform::KeyState key_state) {
  if (key_state == platform::KeyState::Released) {
    state.pressed.store(false);
    return;
  }
  const std::string text = platform::shortcut_text(shortcut);
  if (state.pressed.exchange(true)) {
    QN_LOG_DEBUG(LogCategory::Hotkey, "Ignoring repeated hotkey press: {}", text);
    return;
  }
  QN_LOG_DEBUG(LogCategory::Hotkey, "Hotkey pressed: {}", text);
  if (shortcut.key == platform::kVkQ && state.is_quit) {
    if (!main_window_focused()) return;
    QN_LOG_DEBUG(LogCategory::Hotkey, "Executing quit function");
    Hotkey::execute_function(HotkeyFunction::Quit);
    return;
  }
  runtime::RuntimeHandle::global().spawn(run_when_allowed(state.function));
}

runtime::Task<void> run_when_allowed(HotkeyFunction function) {
  QN_LOG_DEBUG(LogCategory::Hotkey, "Executing function directly");
  std::shared_ptr<const IKestrin> settings = co_await committed_settings();
  if (settings->enable_global_hotkey.value_or(true)) {
    Hotkey::execute_function(function);
    co_return;
  }
  auto window = handle::Handle::global().get_main_window();
  if (!window) co_return;
  Result<bool> visible = window->is_visible();
  Result<bool> focused = window->is_focused();
  if (visible.ok() && *visible && focused.ok() && *focused) Hotkey::execute_function(function);
}

HotkeyMap parse_hotkeys(const std::vector<std::string>& entries) {
  HotkeyMap map;
  for (const std::string& entry : entries) {
    std::vector<std::string> pieces = split_commas(entry);
    if (pieces.size() < 2) continue;
    map.insert_or_assign(std::string(brookwend::trim_unicode_space(pieces[1])),
                         std::string(brookwend::trim_unicode_space(pieces[0])));
  }
  return map;
}

HotkeyDiff diff_hotkeys(const HotkeyMap& old_map, const HotkeyMap& new_map) {
  HotkeyDiff diff;
  for (const auto& [key, function] : old_map) {
    auto now = new_map.find(key);
    if (now == new_map.end()) {
      diff.unregister.push_back(key);
    } else if (now->second != function) {
      diff.unregister.push_back(key);
      diff.register_pairs.emplace_back(key, now->second);
    }
  }
  for (const auto& [key, function] : new_map)
    if (!old_map.contains(key)) diff.register_pairs.emplace_back(key, function);
  return diff;
}

runtime::Task<void> on_main_window_focus(bool focused) {
  std::shared_ptr<const IKestrin> settings = co_await committed_settings();
  if (settings->enable_global_hotkey.value_or(true)) co_return;
  if (focused) {
    co_await Hotkey::global().init(false);
    co_return;
  }
  (void)Hotkey::global().unregister_all();
}

Hotkey& Hotkey::global() {
  static Hotkey registry;
  return registry;
}

void Hotkey::set_service(std::shared_ptr<platform::GlobalShortcuts> service) {
  std::lock_guard lock(lock_);
  service_ = std::move(service);
}

std::shared_ptr<platform::GlobalShortcuts> Hotkey::service() const {
  std::lock_guard lock(lock_);
  return service_;
}

std::vector<std::string> Hotkey::current() const {
  std::lock_guard lock(lock_);
  return *current_;
}

void Hotkey::store(std::vector<std::string> entries) {
  auto list = std::make_shared<const std::vector<std::string>>(std::move(entries));
  std::lock_guard lock(lock_);
  current_ = std::move(list);
}

void Hotkey::execute_function(HotkeyFunction function) {
  runtime::RuntimeHandle::global().spawn(run_function(function));
}

runtime::Task<void> Hotkey::init(bool skip) {
  if (skip) {
    QN_LOG_DEBUG(LogCategory::Hotkey, "skip register all hotkeys");
    co_return;
  }
  std::shared_ptr<const IKestrin> settings = co_await latest_settings();
  QN_LOG_DEBUG(LogCategory::Hotkey, "Initializing global hotkeys: {}", settings->enable_global_hotkey.value_or(true));
  if (!settings->hotkeys) {
    QN_LOG_DEBUG(LogCategory::Hotkey, "No hotkeys configured");
    co_return;
  }
  std::vector<std::string> entries;
  for (const TriStr& entry : *settings->hotkeys) entries.push_back(entry.str());
  QN_LOG_DEBUG(LogCategory::Hotkey, "Has {} hotkeys need to register", entries.size());
  for (const std::string& entry : entries) {
    std::vector<std::string> pieces = split_commas(entry);
    if (pieces.size() < 2) {
      QN_LOG_ERROR(LogCategory::Hotkey, "Invalid hotkey configuration: `None`:`{}`", pieces[0]);
      continue;
    }
    // Trimmed as the update reads them, so an update unregisters exactly
    // the keys registered here.
    const std::string function(brookwend::trim_unicode_space(pieces[0]));
    const std::string key(brookwend::trim_unicode_space(pieces[1]));
    QN_LOG_DEBUG(LogCategory::Hotkey, "Registering hotkey: {} -> {}", key, function);
    Status registered = register_hotkey(key, function);
    if (!registered.ok()) {
      QN_LOG_ERROR(LogCategory::Hotkey, "Failed to register hotkey {} -> {}: {}", key, function,
                   registered.error().message());
    } else {
      QN_LOG_DEBUG(LogCategory::Hotkey, "Successfully registered hotkey {} -> {}", key, function);
    }
  }
  store(std::move(entries));
}

Status Hotkey::register_hotkey(std::string_view key, std::string_view function_name) {
  QN_TRY(HotkeyFunction function, parse_function(function_name));
  return bind_function(key, function);
}

Status Hotkey::bind_function(std::string_view key, HotkeyFunction function) {
  QN_LOG_DEBUG(LogCategory::Hotkey, "Attempting to register hotkey: {} for function: {}", key, name(function));
  auto shortcuts = service();
  if (!shortcuts) return Error("global hotkeys are not available");
  Result<platform::Shortcut> shortcut = shortcuts->parse(key);
  if (shortcut.ok() && shortcuts->is_registered(*shortcut)) {
    QN_LOG_DEBUG(LogCategory::Hotkey, "Hotkey {}, was already registered, unregistering first", key);
    QN_CHECK(shortcuts->unregister(*shortcut));
  }
  if (!shortcut.ok()) return std::move(shortcut).error();
  auto state = std::make_shared<HotkeyHandlerState>();
  state->is_quit = function == HotkeyFunction::Quit;
  state->function = function;
  QN_CHECK(
      shortcuts->register_shortcut(*shortcut, [state](const platform::Shortcut& pressed, platform::KeyState key_state) {
        on_shortcut_event(*state, pressed, key_state);
      }));
  QN_LOG_DEBUG(LogCategory::Hotkey, "Successfully registered hotkey {} for {}", key, name(function));
  return Status{};
}

Status Hotkey::update(std::vector<std::string> entries) {
  const std::vector<std::string> old = current();
  HotkeyDiff diff = diff_hotkeys(parse_hotkeys(old), parse_hotkeys(entries));
  for (const std::string& key : diff.unregister) (void)unregister(key);
  for (const auto& [key, function] : diff.register_pairs) QN_CHECK(register_hotkey(key, function));
  store(std::move(entries));
  return Status{};
}

Status Hotkey::unregister(std::string_view key) {
  auto shortcuts = service();
  if (!shortcuts) return Error("global hotkeys are not available");
  QN_TRY(platform::Shortcut shortcut, shortcuts->parse(key));
  QN_CHECK(shortcuts->unregister(shortcut));
  QN_LOG_DEBUG(LogCategory::Hotkey, "Unregister hotkey {}", key);
  return Status{};
}

Status Hotkey::unregister_all() {
  auto shortcuts = service();
  if (!shortcuts) return Error("global hotkeys are not available");
  return shortcuts->unregister_all();
}

}  // namespace hotkey
