#include "feat/profile/switch_node.hpp"

#include <algorithm>

#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "feat/profile/select_group.hpp"
#include "logging/log.hpp"
#include "runtime/join_all.hpp"
#include "runtime/runtime_handle.hpp"

namespace feat::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::profile";
using logging::LogCategory;

runtime::Task<Status> close_one(std::shared_ptr<const mihomo::Mihomo> client, std::string id) {
  Status closed = co_await client->close_connection(id);
  if (!closed.ok()) {
    QN_LOG_WARN(LogCategory::Core, "Failed to close connection {} after switching proxy: {}", id,
                closed.error().message());
  }
  co_return Status{};
}

// The select group of the runtime configuration that lists `group`.
runtime::Task<std::optional<std::string>> select_group_listing(const std::string& group) {
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  auto runtime = runtime_layer.latest();
  if (!runtime->config) co_return std::nullopt;
  const yaml::YamlValue* groups = runtime->config->find("proxy-groups");
  if (!groups || !groups->is_sequence()) co_return std::nullopt;
  std::optional<TriStr> found = find_select_group(groups->as_sequence(), group);
  if (!found) co_return std::nullopt;
  co_return found->str();
}

}  // namespace

runtime::Task<void> close_connections_through(std::vector<std::string> names,
                                              std::shared_ptr<const mihomo::Mihomo> client) {
  Result<mihomo::Connections> listed = co_await client->get_connections();
  if (!listed.ok()) {
    QN_LOG_WARN(LogCategory::Core, "Failed to read connections after switching proxy: {}", listed.error().message());
    co_return;
  }
  std::vector<runtime::Task<Status>> closes;
  for (const mihomo::Connection& connection : listed->connections.value_or(std::vector<mihomo::Connection>{})) {
    const bool through = std::any_of(connection.chains.begin(), connection.chains.end(), [&](const std::string& hop) {
      return std::find(names.begin(), names.end(), hop) != names.end();
    });
    if (through) closes.push_back(close_one(client, connection.id));
  }
  co_await runtime::join_all(std::move(closes));
}

runtime::Task<std::optional<std::string>> auto_switch_selector_group(const mihomo::Mihomo& client, std::string group) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  if (settings.committed()->auto_switch_selector_group == false) co_return std::nullopt;
  Draft<IClashTemp> clash = co_await Config::clash();
  std::optional<std::string> mode = IClashTemp::get_mode(*clash.committed());
  if (mode && *mode != "rule") co_return std::nullopt;

  std::optional<std::string> selector = co_await select_group_listing(group);
  if (!selector) co_return std::nullopt;
  Result<mihomo::Groups> groups = co_await client.get_groups();
  if (!groups.ok()) co_return std::nullopt;
  auto record = std::find_if(groups->proxies.begin(), groups->proxies.end(),
                             [&](const mihomo::Proxy& proxy) { return proxy.name == *selector; });
  if (record == groups->proxies.end() || record->type != mihomo::ProxyType(mihomo::ProxyTypeKind::Selector) ||
      record->now == group) {
    co_return std::nullopt;
  }
  Result<mihomo::Rules> rules = co_await client.get_rules();
  if (!rules.ok()) co_return std::nullopt;
  if (match_group_member(groups->proxies, rules->rules, group)) co_return std::nullopt;

  if (Status pointed = co_await client.select_node_for_group(*selector, group); !pointed.ok()) {
    QN_LOG_WARN(LogCategory::Core, "Failed to point {} at {}: {:#}", *selector, group, pointed.error());
    co_return std::nullopt;
  }
  if (Status recorded = co_await profiles::record_node_selection(*selector, group); !recorded.ok()) {
    QN_LOG_WARN(LogCategory::Config, "Failed to persist proxy selection for {}: {:#}", *selector, recorded.error());
  }
  co_return selector;
}

runtime::Task<Status> switch_proxy_node(std::string group, std::string node, bool unfix) {
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  if (!client) co_return Error("the core control client is not ready");
  Draft<IKestrin> settings = co_await Config::kestrin();
  const bool close = settings.committed()->auto_close_connection.value_or(false);

  std::vector<std::string> close_list;
  if (close) {
    Result<mihomo::Proxy> previous = co_await client->get_proxy_by_name(group);
    if (!previous.ok()) {
      QN_LOG_WARN(LogCategory::Core, "Failed to read previous proxy selection for {}: {}", group,
                  previous.error().message());
    } else if (previous->now && !previous->now->empty()) {
      close_list.push_back(*previous->now);
    }
  }

  if (unfix) {
    QN_CO_CHECK(co_await client->unfixed_proxy(group));
  } else {
    QN_CO_CHECK(co_await client->select_node_for_group(group, node));
  }
  Status recorded;
  if (unfix) {
    recorded = co_await profiles::clear_node_selection(group);
  } else {
    recorded = co_await profiles::record_node_selection(group, node);
  }
  if (!recorded.ok()) {
    QN_LOG_WARN(LogCategory::Config, "Failed to persist proxy selection for {}: {:#}", group, recorded.error());
  }

  if (!unfix) {
    std::optional<std::string> selector = co_await auto_switch_selector_group(*client, group);
    if (selector && close) close_list.push_back(std::move(*selector));
  }
  announce::request_refresh(announce::RefreshKind::ProxyConfig);
  if (!close_list.empty()) {
    runtime::spawn([close_list, client] { return close_connections_through(close_list, client); });
  }
  if (std::shared_ptr<desktop::DesktopSurface> desk = handle::Handle::global().desktop()) {
    Status menu = co_await desk->rebuild_tray_menu();
    if (!menu.ok()) QN_LOG_WARN(LogCategory::Tray, "Failed to refresh tray after switching proxy: {:#}", menu.error());
  }
  co_return Status{};
}

}  // namespace feat::profile
