#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <app_version/app_version.hpp>

#include "config/clash/clash.hpp"
#include "config/kestrin/kestrin.hpp"
#include "config/profiles/profile_records.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "platform/tray.hpp"

// The tray's context menu, built whole from the settings, the core mode, the
// profiles and the core's proxy groups on every rebuild.
namespace tray {

inline constexpr std::string_view kTrayId = "quenor-tray";
inline constexpr std::string_view kAppVersion = app_version::kVersion;

struct TrayMenuState {
  std::string mode = "rule";
  bool system_proxy = false;
  bool tun_mode = false;
  bool lightweight = false;
  bool include_proxy_groups = false;
  // False once no core has run for the settle time: the menu then leads with
  // the restart that brings one back.
  bool core_running = true;
};

struct TrayMenuLabels {
  std::string_view dashboard, rule_mode, global_mode, direct_mode, outbound_modes, profiles, proxies, system_proxy,
      tun_mode, close_all_connections, lightweight_mode, copy_env, conf_dir, core_dir, logs_dir, open_dir, app_log,
      core_log, restart_clash, restart_app, version, more, exit;
  static TrayMenuLabels load();
};

// Proxy-group name to its position in the runtime configuration.
using GroupOrder = std::map<std::string, std::size_t>;

// Node item id to where the id holds the group and node it selects, as this
// build showed them: "proxy_", the group, "_", the node, and "#n" when an
// earlier pair spelled the same id. The ids lie end to end in one text with
// an open-addressed index beside it, so a build of many nodes makes no
// allocation per node for its record.
class NodeRecord {
 public:
  struct Names {
    std::uint32_t group_size = 0;
    std::uint32_t node_size = 0;
  };

  // Room for `ids` ids without growing the index.
  void reserve(std::size_t ids);
  // Records `id` as the pair `names` cuts it into; false when `id` is
  // recorded for another pair.
  bool try_add(std::string_view id, Names names);
  // Where `id` was cut, or null when it is not recorded.
  const Names* find(std::string_view id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::size_t hash;
    std::uint32_t at;  // in text_
    std::uint32_t size;
    Names names;
  };
  // The slot that holds `id`, or the free one where it would go.
  std::size_t slot_of(std::string_view id, std::size_t hash) const;
  void rehash(std::size_t slots);

  std::string text_;
  std::vector<Entry> entries_;
  // A probe looks at an entry only when the hash's high half matches.
  struct Slot {
    std::uint32_t entry = 0;  // index + 1, or 0 when free
    std::uint32_t tag = 0;
  };
  std::vector<Slot> slots_;  // a power of two of them
};

// The group and node that the node item `id` of `nodes` selects.
std::optional<std::pair<std::string, std::string>> node_names(const NodeRecord& nodes, std::string_view id);

struct MenuInputs {
  TrayMenuState state;
  const IKestrin* settings = nullptr;
  const IProfiles* profiles = nullptr;
  std::optional<GroupOrder> group_order;
  std::optional<mihomo::Proxies> proxies;
  bool tun_capable = false;
};

struct BuiltMenu {
  platform::TrayMenu menu;
  NodeRecord nodes;
};

BuiltMenu create_tray_menu(const MenuInputs& inputs);

// Hotkey function to key text, from "function,key" entries; keys naming
// NUMPAD or CMD are left out.
std::map<std::string, std::string> hotkey_accelerators(const std::vector<TriStr>& hotkeys);

// "<name>   | <delay>ms", or "-ms" without a usable last delay.
std::string node_text(std::string_view name, const mihomo::Proxies& proxies);

// The mode text of the core template: "rule" when missing or not a text.
std::string clash_mode(const IClashTemp& clash);

}  // namespace tray
