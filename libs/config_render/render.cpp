/*
 * Builds the final configuration from a profile, the client's template and the user's items.
 * Client steps run first, then a snapshot of the client's values is taken, then two passes of
 * merge and script items run, and finally the snapshot is restored and the result tidied. The
 * configuration is moved from step to step, so whatever must be compared is captured before each
 * move. Warnings go into per-item logs, while the output's discarded list is worked out once over
 * all items.
 */
#include "config_render/render.hpp"

#include <algorithm>
#include <utility>

#include "config_render/builtin_script.hpp"
#include "config_render/dns_override.hpp"
#include "config_render/foreign_access.hpp"
#include "config_render/key_order.hpp"
#include "config_render/list_items.hpp"
#include "config_render/merge_item.hpp"
#include "config_render/normalize.hpp"
#include "config_render/tun_switch.hpp"

namespace config_render {

namespace {

void add_string_keys(const yaml::Mapping& mapping, ProfileKeys& keys) {
  for (const auto& entry : mapping) {
    if (entry.key().is_string()) keys.insert(entry.key().as_string());
  }
}

void append_warnings(ScriptLog& log, const std::vector<TriStr>& keys) {
  for (const TriStr& key : keys) log.push_back(warn_discarded_key(key));
}

// Keys of `after` that `before` lacks or holds with another value.
void add_changed_keys(const yaml::Mapping& before, const yaml::Mapping& after, ProfileKeys& keys) {
  for (const auto& entry : after) {
    if (!entry.key().is_string()) continue;
    const yaml::YamlValue* old = before.find(entry.key());
    if (old == nullptr || !(*old == entry.value)) keys.insert(entry.key().as_string());
  }
}

// Fingerprints and access values are taken before the configuration is moved into the merge, then
// compared with the merged result. An item with another payload passes the configuration through.
yaml::Mapping apply_merge(yaml::Mapping config, const EnhancementItem& item, const OwnedValueSnapshot& snapshot,
                          const yaml::Mapping& core_template, RenderOutput& out) {
  const auto* merge = std::get_if<MergePayload>(&item.payload);
  if (merge == nullptr) return config;
  // Every string key of the merge item is recorded, even if its value changes nothing; scripts
  // record only the keys they changed.
  add_string_keys(merge->mapping, out.profile_keys);
  OwnedValueFingerprints before = fingerprint_owned_values(snapshot, config);
  AccessValues access_before = access_values(config);
  config = apply_merge_item(merge->mapping, std::move(config));
  OwnedValueFingerprints after = fingerprint_owned_values(snapshot, config);
  std::vector<TriStr> keys = discarded_keys(snapshot, before, after);
  std::vector<TriStr> opened = opened_access_keys(access_before, config, core_template);
  keys.insert(keys.end(), opened.begin(), opened.end());
  // Indexing the map creates an entry, so the test keeps merge items without warnings out of
  // item_logs.
  if (!keys.empty()) append_warnings(out.item_logs[item.uid], keys);
  return config;
}

runtime::Task<yaml::Mapping> apply_script(yaml::Mapping config, const EnhancementItem& item,
                                          std::string_view profile_name, const OwnedValueSnapshot& snapshot,
                                          const yaml::Mapping& core_template, RenderOutput& out,
                                          const ScriptRunner& run_script) {
  const auto* script = std::get_if<ScriptPayload>(&item.payload);
  if (script == nullptr) co_return config;
  // Must precede the move into apply_script_item, since the old configuration is gone afterwards.
  AccessValues access_before = access_values(config);
  auto task = apply_script_item(std::move(config), script->text, profile_name, snapshot, out.profile_keys, run_script);
  auto [next, log] = co_await std::move(task);
  // The log ends up in this order: the script's own lines, discarded owned keys, then opened
  // access keys.
  append_warnings(log, opened_access_keys(access_before, next, core_template));
  // Unlike a merge item, a script item gets an entry even when its log is empty, and it replaces
  // one already stored under the same uid.
  out.item_logs[item.uid] = std::move(log);
  co_return std::move(next);
}

// Runs after the restore, so the bind address is judged by the client's allow-lan and not by one
// an item wrote. Ordering comes last because the earlier steps may insert keys.
yaml::Mapping finish(yaml::Mapping config) {
  config = default_tun_mtu(std::move(config));
  config = normalize_lan_bind_address(std::move(config));
  config = prune_group_references(std::move(config));
  return order_top_keys(std::move(config));
}

}  // namespace

runtime::Task<std::pair<yaml::Mapping, ScriptLog>> apply_script_item(yaml::Mapping config, std::string_view script,
                                                                     std::string_view profile_name,
                                                                     const OwnedValueSnapshot& snapshot,
                                                                     ProfileKeys& profile_keys,
                                                                     const ScriptRunner& run_script) {
  OwnedValueFingerprints before = fingerprint_owned_values(snapshot, config);
  ScriptLog log;
  if (script == kDefaultScript) {
    config = lowercase_top_keys(std::move(config));
  } else {
    // The runner gets the configuration by reference, so it must not be moved or changed until the
    // await has finished.
    auto task = run_script(script, config, profile_name);
    ScriptRunOutput run = co_await std::move(task);
    log = std::move(run.logs);
    // On an error the configuration is not assigned, so the before and after fingerprints agree
    // and no discarded-key warning is added.
    if (auto* error = std::get_if<std::string>(&run.result)) {
      log.push_back({"exception", std::move(*error)});
    } else {
      yaml::Mapping returned = lowercase_top_keys(std::move(std::get<yaml::Mapping>(run.result)));
      // Has to run while config still holds the old values. Keys that the script removed are not
      // recorded, since only the returned mapping is walked.
      add_changed_keys(config, returned, profile_keys);
      config = std::move(returned);
    }
  }
  OwnedValueFingerprints after = fingerprint_owned_values(snapshot, config);
  append_warnings(log, discarded_keys(snapshot, before, after));
  co_return std::pair{std::move(config), std::move(log)};
}

// The template and the runner are held by reference across suspension points, so the caller must
// keep both alive until the task ends.
runtime::Task<RenderOutput> render_runtime_config(EnhanceInputs inputs, const yaml::Mapping& core_template,
                                                  RenderSwitches switches, std::optional<yaml::Mapping> dns_document,
                                                  const ScriptRunner& run_script) {
  RenderOutput out;
  // The rules, proxies and groups pointers are dereferenced unchecked and must not be null.
  yaml::Mapping config = apply_list_items(std::move(inputs.config), *inputs.rules, *inputs.proxies, *inputs.groups);
  // Recorded before the template is merged in, so keys that come only from the template do not
  // count as the profile's.
  add_string_keys(config, out.profile_keys);
  yaml::Sequence tun_keys = settings_tun_keys(core_template);
  config = merge_base_config(std::move(config), core_template, switches.base);
  config = run_builtin_script(std::move(config), switches.enable_builtin_enhanced);
  config = apply_tun_switch(std::move(config), switches.enable_tun_mode);
  AppliedOverride applied;
  if (dns_document) std::tie(config, applied) = apply_dns_override(std::move(config), std::move(*dns_document));
  // Placed after the last client step and before the first user item: any earlier and it would
  // miss client values, any later and it would keep the user's.
  OwnedValueSnapshot snapshot = snapshot_owned_values(config, tun_keys, std::move(applied));

  // The global pair runs before the profile's, and merge before script within each, so a later
  // item sees and can override what earlier ones wrote.
  const std::pair<const SharedItem*, const SharedItem*> passes[] = {{&inputs.global_merge, &inputs.global_script},
                                                                    {&inputs.merge, &inputs.script}};
  for (const auto& [merge, script] : passes) {
    config = apply_merge(std::move(config), **merge, snapshot, core_template, out);
    auto task =
        apply_script(std::move(config), **script, inputs.profile_name, snapshot, core_template, out, run_script);
    config = co_await std::move(task);
  }

  OwnedValueFingerprints final_prints = fingerprint_owned_values(snapshot, config);
  // Using the snapshot's own fingerprints as the starting point compares only start and end: a key
  // that one item changes and a later one sets back is missing here, though the first item's log
  // still has the warning. This must precede the restore, which consumes the snapshot and undoes
  // the differences.
  out.discarded = discarded_keys(snapshot, snapshot.fingerprints, final_prints);
  config = restore_owned_values(std::move(snapshot), std::move(config));
  for (TriStr& key : close_foreign_access(config, core_template)) {
    // A key that the guard has already reported is not listed twice.
    if (std::find(out.discarded.begin(), out.discarded.end(), key) == out.discarded.end()) {
      out.discarded.push_back(std::move(key));
    }
  }
  out.config = finish(std::move(config));
  co_return out;
}

}  // namespace config_render
