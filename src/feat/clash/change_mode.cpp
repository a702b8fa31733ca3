/*
 * Switches the core to another mode and then brings the rest of the program in line. The steps run
 * in a fixed order: the core, the GLOBAL group, the config record and its file, the front end and
 * tray, and last the open connections. A missing client or a refusal by the core ends the call
 * with an error before anything else changes. Error results from later steps are logged, and the
 * call still reports success.
 */
#include "feat/clash/change_mode.hpp"

#include <memory>

#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "config/profiles/profile_records.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "json/value.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"

namespace clash {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::clash";

// No current profile, no selection list and entries without a name all count as no recorded
// choice.
bool global_choice_recorded(const IProfiles& profiles) {
  const PrfItem* item = profiles.current_item();
  if (item == nullptr || !item->selected) return false;
  for (const PrfSelected& entry : *item->selected) {
    if (entry.name && entry.name->view() == "GLOBAL") return true;
  }
  return false;
}

// Runs as a spawned task that may outlast change_clash_mode, so it fetches the client itself and
// logs its failure, as no caller waits for the result.
runtime::Task<void> close_connections_after_mode_change() {
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  if (!client) co_return;
  Status closed = co_await client->close_all_connections();
  if (!closed.ok()) {
    QN_LOG_ERROR(LogCategory::Core, "Failed to close all connections after changing clash mode: {}",
                 closed.error().message());
  }
}

// Menu and icon are updated independently: when the menu fails, the icon is still tried, and
// neither error reaches the caller.
runtime::Task<void> refresh_tray() {
  std::shared_ptr<desktop::DesktopSurface> desk = handle::Handle::global().desktop();
  if (!desk) co_return;
  Status menu = co_await desk->rebuild_tray_menu();
  if (!menu.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", menu.error().message());
  Status icon = co_await desk->update_tray_icon();
  if (!icon.ok()) QN_LOG_ERROR(LogCategory::Tray, "{}", icon.error().message());
}

}  // namespace

runtime::Task<Status> change_clash_mode(std::string mode) {
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  if (!client) co_return Error("mihomo client is not initialized");
  json::JsonObject body;
  body.emplace("mode", mode);
  json::JsonValue request(std::move(body));
  Status accepted = co_await client->patch_base_config(std::move(request));
  if (!accepted.ok()) {
    QN_LOG_ERROR(LogCategory::Core, "change clash mode failed: {}", accepted.error().message());
    co_return accepted;
  }

  // The default of GLOBAL matters in this mode because traffic then follows that group. A choice
  // recorded in the profile is left as it is, and a failed move does not undo the mode change.
  if (mode == "global") {
    Draft<IProfiles> profiles = co_await Config::profiles();
    if (!global_choice_recorded(*profiles.committed())) {
      Status moved = co_await profiles::move_global_off_default({});
      if (!moved.ok()) QN_LOG_WARN(LogCategory::Core, "failed to move GLOBAL off its default: {:#}", moved.error());
    }
  }

  Status saved;
  {
    // The lock covers edit, apply and save, so that no other holder can change the record between
    // them. The block releases it before the front end and tray are refreshed.
    runtime::MutexGuard lock = co_await Config::update_lock();
    Draft<IClashTemp> clash = co_await Config::clash();
    yaml::Mapping patch;
    patch.insert(yaml::YamlValue("mode"), yaml::YamlValue(mode));
    clash.edit_draft([&patch](IClashTemp& record) { IClashTemp::patch_config(record, patch); });
    clash.apply();
    // This writes the committed record, so it has to follow apply to include the new mode.
    saved = co_await IClashTemp::save_config(*clash.committed());
  }
  if (saved.ok()) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_await refresh_tray();
  } else {
    // The core and the committed template already run the new mode; the
    // file catches up with the next save.
    QN_LOG_WARN(LogCategory::Config, "failed to save the clash mode to config.yaml: {:#}", saved.error());
  }

  Draft<IKestrin> settings = co_await Config::kestrin();
  // An unset option counts as off. The task is spawned, not awaited, so the caller does not wait
  // for the connections to close.
  if (settings.committed()->auto_close_connection.value_or(false)) {
    runtime::RuntimeHandle::global().spawn(close_connections_after_mode_change());
  }
  co_return Status{};
}

}  // namespace clash
