/*
 * Builds the whole tray menu as a tree of plain items from a set of inputs, and records which
 * group and node each proxy item stands for. create_tray_menu reads the settings, turns hotkeys
 * into accelerators, and adds the sections in the order shown. While the group submenus are built,
 * each node's id goes into the NodeRecord returned with the menu, and node_names later uses that
 * record to turn a clicked id back into its pair. An id can therefore be resolved only against the
 * record of the build that made it, or one holding the same pair under that id.
 */
#include "core/tray/menu.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

#include "i18n/i18n.hpp"

namespace tray {
namespace {

using platform::MenuItem;
using platform::MenuItemKind;

using Accelerators = std::map<std::string, std::string>;

std::optional<std::string> accelerator_for(const Accelerators& accelerators, std::string_view function) {
  auto it = accelerators.find(std::string(function));
  if (it == accelerators.end()) return std::nullopt;
  return it->second;
}

// These helpers fill MenuItem by position: kind, id, text, enabled, checked, accelerator,
// children. A change to the order of its fields has to be carried through all of them.
MenuItem item(std::string id, std::string_view text, std::optional<std::string> accelerator = std::nullopt) {
  return MenuItem{MenuItemKind::Item, std::move(id), std::string(text), true, false, std::move(accelerator), {}};
}

MenuItem check(std::string id, std::string text, bool checked, bool enabled = true,
               std::optional<std::string> accelerator = std::nullopt) {
  return MenuItem{MenuItemKind::Check, std::move(id), std::move(text), enabled, checked, std::move(accelerator), {}};
}
MenuItem check(std::string id, std::string_view text, bool checked, bool enabled = true,
               std::optional<std::string> accelerator = std::nullopt) {
  return check(std::move(id), std::string(text), checked, enabled, std::move(accelerator));
}

MenuItem submenu(std::string id, std::string_view text, std::vector<MenuItem> items) {
  return MenuItem{MenuItemKind::Submenu, std::move(id), std::string(text), true, false, std::nullopt, std::move(items)};
}

MenuItem separator() { return MenuItem{MenuItemKind::Separator, {}, {}, true, false, std::nullopt, {}}; }

// An unknown mode is titled as the rule mode, though no mode item is ticked for it, since those
// compare the text exactly.
std::string_view mode_name(std::string_view mode) {
  if (mode == "global") return i18n::translate("tray.global");
  if (mode == "direct") return i18n::translate("tray.direct");
  return i18n::translate("tray.rule");
}

constexpr std::string_view kNodePrefix = "proxy_";

// The upper 32 bits, because the starting slot is taken from the low ones: entries crowded into
// neighbouring slots still mostly differ in their tag.
std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Ids are plain concatenations, so two different group and node pairs can
// spell the same id; the later one gets a numbered suffix so that each id
// still names exactly the node it shows. Equal ids cut at the same places
// name the same pair.
std::string node_id(std::string_view group, std::string_view node, NodeRecord& nodes) {
  const NodeRecord::Names names{static_cast<std::uint32_t>(group.size()), static_cast<std::uint32_t>(node.size())};
  std::string id;
  id.reserve(kNodePrefix.size() + group.size() + node.size() + 4);
  id.append(kNodePrefix).append(group).append("_").append(node);
  const std::size_t plain = id.size();
  // Group "a_b" with node "c" and group "a" with node "b_c" both spell "proxy_a_b_c"; the second
  // becomes "proxy_a_b_c#2". Each round cuts back to the plain id, so suffixes do not pile up. A
  // pair met twice gets its first id again, because try_add accepts equal sizes.
  for (int n = 2; !nodes.try_add(id, names); ++n) {
    id.resize(plain);
    id.append("#").append(std::to_string(n));
  }
  return id;
}

// The node's text, looked up without a copy of its name: a menu of many
// groups makes one per member.
std::string member_text(const std::string& name, const mihomo::Proxies& proxies) {
  std::string text;
  // Eleven is the longest tail: five characters of divider, four digits and "ms".
  text.reserve(name.size() + 11);
  text.append(name).append("   | ");
  auto it = proxies.proxies.find(name);
  const std::uint16_t last =
      it == proxies.proxies.end() || it->second.history.empty() ? 0 : it->second.history.back().delay;
  // A node that is unknown or has no history counts as 0 and shows "-ms", as does 10000. The upper
  // bound also keeps the number within the four-character buffer, so to_chars cannot run out of
  // room.
  if (last < 1 || last > 9999) {
    text.append("-ms");
    return text;
  }
  char digits[4];
  const auto written = std::to_chars(digits, digits + sizeof digits, last);
  text.append(digits, written.ptr).append("ms");
  return text;
}

// A finished submenu with its two sort keys, kept apart so that the menus can be built in the
// core's order and sorted afterwards.
struct Group {
  std::optional<std::size_t> position;  // in the runtime configuration
  std::size_t sequence;                 // in the core's answer
  MenuItem menu;
};

// Without any order, and for a group the order does not list, the answer is the same: no position,
// which sorts the group after the placed ones.
std::optional<std::size_t> position_of(const std::optional<GroupOrder>& order, const std::string& group) {
  if (!order) return std::nullopt;
  auto it = order->find(group);
  return it == order->end() ? std::nullopt : std::optional(it->second);
}

std::vector<MenuItem> build_proxy_group_submenus(std::string_view mode, const std::optional<GroupOrder>& order,
                                                 const std::optional<mihomo::Proxies>& proxies, NodeRecord& nodes) {
  if (!proxies) return {};
  std::vector<Group> groups;
  // About one item per node: the record seldom grows during the build.
  nodes.reserve(proxies->proxies.size());
  for (const auto& [name, record] : proxies->proxies) {
    // In global mode only "GLOBAL" passes, and in every other mode everything except it.
    if ((mode == "global") != (name == "GLOBAL")) continue;
    if (record.hidden.value_or(false) || !record.all) continue;
    // A view into the record, which outlives the loop. Without a selected node it is empty and so
    // ticks no named member.
    std::string_view now = record.now ? std::string_view(*record.now) : std::string_view();
    std::vector<MenuItem> members;
    members.reserve(record.all->size());
    for (const std::string& member : *record.all)
      members.push_back(check(node_id(name, member, nodes), member_text(member, *proxies), member == now));
    if (members.empty()) continue;
    groups.push_back(
        {position_of(order, name), groups.size(), submenu("proxy_group_" + name, name, std::move(members))});
  }
  // Placed groups come first by position, the rest after them in the core's order. If the core
  // answers C, A, B and the configuration has B at 0 and A at 1, the menu shows B, A, C.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.position && b.position) return *a.position < *b.position;
    if (a.position || b.position) return a.position.has_value();
    return a.sequence < b.sequence;
  });
  std::vector<MenuItem> out;
  out.reserve(groups.size());
  for (Group& group : groups) out.push_back(std::move(group.menu));
  return out;
}

}  // namespace

TrayMenuLabels TrayMenuLabels::load() {
  using i18n::translate;
  // Filled by position, so a label added or moved here must take the same place in the struct; two
  // swapped lines would still compile and only show the wrong texts.
  return TrayMenuLabels{
      translate("tray.dashboard"),
      translate("tray.ruleMode"),
      translate("tray.globalMode"),
      translate("tray.directMode"),
      translate("tray.outboundModes"),
      translate("tray.profiles"),
      translate("tray.proxies"),
      translate("tray.systemProxy"),
      translate("tray.tunMode"),
      translate("tray.closeAllConnections"),
      translate("tray.lightweightMode"),
      translate("tray.copyEnv"),
      translate("tray.confDir"),
      translate("tray.coreDir"),
      translate("tray.logsDir"),
      translate("tray.openDir"),
      translate("tray.appLog"),
      translate("tray.coreLog"),
      translate("tray.restartClash"),
      translate("tray.restartApp"),
      translate("tray.kestrinVersion"),
      translate("tray.more"),
      translate("tray.exit"),
  };
}

std::map<std::string, std::string> hotkey_accelerators(const std::vector<TriStr>& hotkeys) {
  std::map<std::string, std::string> accelerators;
  // An entry reads "function,key": "quit,Ctrl+Q" maps "quit" to "Ctrl+Q". One without a comma is
  // skipped, and anything after a second comma is dropped.
  for (const TriStr& entry : hotkeys) {
    std::string_view text = entry.view();
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view function = text.substr(0, comma);
    std::string_view key = text.substr(comma + 1);
    key = key.substr(0, key.find(','));
    std::string upper(key);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    // Such keys get no accelerator in the menu. The test uses the upper-case copy so that any
    // spelling matches, while the stored key keeps its own case.
    if (upper.find("NUMPAD") != std::string::npos || upper.find("CMD") != std::string::npos) continue;
    // The last usable entry for a function wins; a later one skipped above does not remove an
    // earlier one.
    accelerators.insert_or_assign(std::string(function), std::string(key));
  }
  return accelerators;
}

void NodeRecord::reserve(std::size_t ids) {
  entries_.reserve(ids);
  // The slot count stays a power of two, because probing wraps with a mask, and at least twice the
  // ids: 20 ids need 40, so 16 doubles to 64. The table is never made smaller.
  std::size_t slots = 16;
  while (slots < 2 * ids) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

// Answers whether the id may stand for this pair: true when it is new or already recorded with the
// same sizes, false when it is taken by a pair cut differently. Only a new id changes the entries.
bool NodeRecord::try_add(std::string_view id, Names names) {
  // Grown before the search, for two reasons: the search needs a free slot to stop at, and the
  // slot reference taken below must not be moved by a rehash. The table stays at most half full,
  // so the ninth id takes it from 16 slots to 32.
  if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::size_t hash = std::hash<std::string_view>{}(id);
  Slot& slot = slots_[slot_of(id, hash)];
  if (slot.entry != 0) {
    const Names& shown = entries_[slot.entry - 1].names;
    return shown.group_size == names.group_size && shown.node_size == names.node_size;
  }
  // The offset is the text's length before the append, so this must come first. Offsets rather
  // than pointers let the shared text grow without spoiling earlier entries.
  entries_.push_back({hash, static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(id.size()), names});
  text_.append(id);
  // Entries are numbered from 1 here, since 0 marks a free slot; readers subtract one again.
  slot = {static_cast<std::uint32_t>(entries_.size()), tag_of(hash)};
  return true;
}

// The pointer leads into the entries, so it holds only until the next try_add or reserve, which
// may move them.
const NodeRecord::Names* NodeRecord::find(std::string_view id) const {
  // With no slots the mask would wrap round to the largest value and the probe would read outside
  // the table.
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(id, std::hash<std::string_view>{}(id))];
  return slot.entry == 0 ? nullptr : &entries_[slot.entry - 1].names;
}

// Gives the slot that holds the id or the free one where it belongs. Needs a table that is not
// empty; the loop has no other end than a match or a free slot, which the half-full limit
// provides. The tag is compared first, to pass over most strangers without reading their entry,
// and the text decides last.
std::size_t NodeRecord::slot_of(std::string_view id, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.entry == 0) return at;
    if (slot.tag != tag) continue;
    const Entry& entry = entries_[slot.entry - 1];
    if (entry.hash == hash && std::string_view(text_).substr(entry.at, entry.size) == id) return at;
  }
}

// Only the slots are rebuilt; entries and text stay as they are. The ids are known to differ, so
// each entry goes into the first free slot from its stored hash with no text compared. The count
// must be a power of two above the number of entries.
void NodeRecord::rehash(std::size_t slots) {
  slots_.assign(slots, Slot{});
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = entries_[i].hash & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = {static_cast<std::uint32_t>(i + 1), tag_of(entries_[i].hash)};
  }
}

std::optional<std::pair<std::string, std::string>> node_names(const NodeRecord& nodes, std::string_view id) {
  const NodeRecord::Names* names = nodes.find(id);
  if (!names) return std::nullopt;
  const std::size_t group_at = kNodePrefix.size();
  // Cut by the recorded sizes, since names may hold "_" themselves. For "proxy_a_b_c" with sizes 3
  // and 1 the group starts at 6 and the node at 6 + 3 + 1 = 10, giving "a_b" and "c". A "#2"
  // suffix lies beyond the node's size and drops out.
  const std::size_t node_at = group_at + names->group_size + 1;
  return std::pair{std::string(id.substr(group_at, names->group_size)),
                   std::string(id.substr(node_at, names->node_size))};
}

// Goes through the same function as the build, so equal data gives exactly the text the menu item
// has.
std::string node_text(std::string_view name, const mihomo::Proxies& proxies) {
  return member_text(std::string(name), proxies);
}

std::string clash_mode(const IClashTemp& clash) {
  const yaml::YamlValue* mode = clash.mapping.find(std::string_view("mode"));
  // A missing mode or one that is not a string reads as "rule"; any other string is passed on
  // unchecked.
  if (!mode || !mode->is_string()) return "rule";
  return mode->as_string().str();
}

// The settings and profiles pointers are followed without a test, so both must be set. The groups
// and the proxies may be absent, which just leaves the node items out.
BuiltMenu create_tray_menu(const MenuInputs& in) {
  const IKestrin& settings = *in.settings;
  const TrayMenuState& state = in.state;
  const std::string display =
      settings.tray_proxy_groups_display_mode ? settings.tray_proxy_groups_display_mode->str() : std::string("default");
  const bool show_groups = state.include_proxy_groups && display != "disable";
  const bool inline_modes = settings.tray_inline_outbound_modes.value_or(false);
  const Accelerators accelerators = settings.hotkeys ? hotkey_accelerators(*settings.hotkeys) : Accelerators{};
  auto key = [&](std::string_view function) { return accelerator_for(accelerators, function); };

  std::vector<MenuItem> profile_items;
  // Without a profile list the loop has nothing to do, and the profiles submenu is still added,
  // empty.
  for (const MenuEntry& entry : in.profiles->menu_entries().value_or(std::vector<MenuEntry>{}))
    profile_items.push_back(check("profiles_" + std::string(entry.uid), entry.name, entry.is_current));

  const TrayMenuLabels labels = TrayMenuLabels::load();
  // Made once and moved into whichever layout is chosen below, so the list must not be read after
  // that.
  std::vector<MenuItem> modes{
      check("tray_rule_mode", labels.rule_mode, state.mode == "rule", true, key("clash_mode_rule")),
      check("tray_global_mode", labels.global_mode, state.mode == "global", true, key("clash_mode_global")),
      check("tray_direct_mode", labels.direct_mode, state.mode == "direct", true, key("clash_mode_direct")),
  };

  BuiltMenu built;
  std::vector<MenuItem>& menu = built.menu.items;
  // With the core stopped, restarting it is offered at the top; otherwise it goes under "more".
  // The two tests are opposites, so the id occurs once in each menu.
  if (!state.core_running) {
    menu.push_back(item("tray_restart_clash", labels.restart_clash));
    menu.push_back(separator());
  }
  menu.push_back(item("tray_dashboard", labels.dashboard, key("open_or_close_dashboard")));
  menu.push_back(separator());
  if (inline_modes) {
    for (MenuItem& mode : modes) menu.push_back(std::move(mode));
  } else {
    std::string title = std::string(labels.outbound_modes) + " (" + std::string(mode_name(state.mode)) + ")";
    menu.push_back(submenu("tray_outbound_modes", title, std::move(modes)));
  }
  menu.push_back(separator());
  menu.push_back(submenu("tray_profiles", labels.profiles, std::move(profile_items)));
  if (show_groups) {
    std::vector<MenuItem> groups = build_proxy_group_submenus(state.mode, in.group_order, in.proxies, built.nodes);
    // An empty result adds no submenu here, and the inline form then adds nothing either. When
    // groups are not shown at all, the node record stays empty too.
    if (display == "default" && !groups.empty())
      menu.push_back(submenu("tray_proxies", labels.proxies, std::move(groups)));
    if (display == "inline")
      for (MenuItem& group : groups) menu.push_back(std::move(group));
  }
  menu.push_back(separator());
  menu.push_back(check("tray_system_proxy", labels.system_proxy, state.system_proxy, true, key("toggle_system_proxy")));
  // Without the capability the item is greyed out but keeps its tick, so the state remains
  // visible.
  menu.push_back(check("tray_tun_mode", labels.tun_mode, state.tun_mode, in.tun_capable, key("toggle_tun_mode")));
  menu.push_back(separator());
  menu.push_back(
      check("tray_lightweight_mode", labels.lightweight_mode, state.lightweight, true, key("entry_lightweight_mode")));
  menu.push_back(submenu("tray_open_dir", labels.open_dir,
                         {item("tray_conf_dir", labels.conf_dir), item("tray_core_dir", labels.core_dir),
                          item("tray_logs_dir", labels.logs_dir), item("tray_app_log", labels.app_log),
                          item("tray_core_log", labels.core_log)}));
  std::vector<MenuItem> more{item("tray_copy_env", labels.copy_env),
                             item("tray_close_all_connections", labels.close_all_connections)};
  if (state.core_running) more.push_back(item("tray_restart_clash", labels.restart_clash));
  more.push_back(item("tray_restart_app", labels.restart_app));
  more.push_back(item("tray_kestrin_version", std::string(labels.version) + " " + std::string(kAppVersion)));
  menu.push_back(submenu("tray_more", labels.more, std::move(more)));
  menu.push_back(separator());
  menu.push_back(item("tray_exit", labels.exit, key("quit")));
  return built;
}

}  // namespace tray
