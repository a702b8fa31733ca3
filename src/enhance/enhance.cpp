/*
 * Builds the runtime configuration for the current profile. enhance_with takes what it needs from
 * the core template and the settings, loads the profile with its companion items, decides on the
 * DNS override from the profile's own entries, and hands everything to the renderer. A profile
 * that cannot be read ends the build with an error, while a companion or a DNS file that cannot be
 * used is replaced by its default or left out. The decision is returned with the configuration.
 */
#include "enhance/enhance.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include "config/config.hpp"
#include "config/profiles/file_name.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/send_notice.hpp"
#include "enhance/base_switches.hpp"
#include "enhance/discarded_keys_notice.hpp"
#include "config/dns_config.hpp"
#include "enhance/dns_digest.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/join_all.hpp"
#include "utils/dirs.hpp"
#include "utils/yaml_file.hpp"

namespace enhance {

namespace {

constexpr std::string_view kLogModule = "app_lib::enhance";

// What one build takes from the settings, copied out so that edits made while the build is
// suspended do not reach it.
struct Settings {
  config_render::RenderSwitches switches;
  bool dns_enabled = false;
  std::optional<std::string> dns_confirmation;
};

Settings read_settings(const IKestrin& kestrin, std::string_view uid) {
  Settings s;
  s.switches.enable_tun_mode = kestrin.enable_tun_mode.value_or(false);
  // The one switch here that is on while unset; TUN mode and the base switches are off.
  s.switches.enable_builtin_enhanced = kestrin.enable_builtin_enhanced.value_or(true);
  s.switches.base = base_switches(kestrin);
  // A profile's own entry overrides the global DNS switch in both directions: an entry that is off
  // keeps the override off although the global switch is on. The global switch counts just for
  // profiles without an entry, and those have no confirmation.
  auto entry = kestrin.profile_dns_settings.find(TriStr(uid));
  if (entry == kestrin.profile_dns_settings.end()) {
    s.dns_enabled = kestrin.enable_dns_settings.value_or(false);
    return s;
  }
  s.dns_enabled = entry->second.enabled;
  if (entry->second.confirmation) s.dns_confirmation = entry->second.confirmation->str();
  return s;
}

// Turns a failed lookup into null, so that a missing companion is no error and its default can be
// used.
const PrfItem* find_by_uid(const IProfiles& profiles, std::string_view uid) {
  Result<const PrfItem*> item = profiles.get_item(uid);
  return item.ok() ? *item : nullptr;
}

// profiles.items must be set, since it is dereferenced unchecked; load_inputs tests it before
// calling. The first item with the uid is taken, and both a missing item and an item without a
// file are errors.
runtime::Task<Result<yaml::Mapping>> read_current_profile(const IProfiles& profiles, std::string_view uid) {
  const PrfItem* item = nullptr;
  for (const PrfItem& candidate : *profiles.items) {
    if (candidate.has_uid(uid)) {
      item = &candidate;
      break;
    }
  }
  if (item == nullptr) co_return Error(fmt::format("failed to find the current profile \"uid:{}\"", uid));
  if (!item->file) co_return Error("failed to get the file field");
  QN_CO_TRY(std::filesystem::path path, profiles::profile_file_path(item->file->view()));
  auto task = help::read_mapping(std::move(path), notify::send_notice);
  co_return co_await std::move(task);
}

runtime::Task<SharedItem> load_slot(const PrfItem* item, SharedItem fallback) {
  auto task = load_item_or_default(item, std::move(fallback));
  co_return co_await std::move(task);
}

// The profile's five companions (looked up by their option uids, else by
// the fixed names) and the two global items, loaded at the same time.
runtime::Task<void> load_items(const IProfiles& profiles, const PrfItem& current, EnhanceInputs& inputs) {
  EnhanceInputs defaults = default_inputs();
  // With no uid of its own for a companion, the profile gets the item with the fixed name. An
  // unset merge uid thus leads to "Merge", the same item that is loaded again below as the global
  // one.
  auto companion = [&](const std::optional<TriStr>& uid, std::string_view fixed) {
    return find_by_uid(profiles, uid ? uid->view() : fixed);
  };
  std::vector<runtime::Task<SharedItem>> loads;
  // The order of these seven loads has to match slots and fallbacks below, because results are
  // assigned by position. Swapping two here would, for instance, put the rules where the proxies
  // belong.
  loads.push_back(load_slot(companion(current.option_merge(), "Merge"), defaults.merge));
  loads.push_back(load_slot(companion(current.option_script(), "Script"), defaults.script));
  loads.push_back(load_slot(companion(current.option_rules(), "Rules"), defaults.rules));
  loads.push_back(load_slot(companion(current.option_proxies(), "Proxies"), defaults.proxies));
  loads.push_back(load_slot(companion(current.option_groups(), "Groups"), defaults.groups));
  loads.push_back(load_slot(find_by_uid(profiles, "Merge"), defaults.global_merge));
  loads.push_back(load_slot(find_by_uid(profiles, "Script"), defaults.global_script));
  auto joined = runtime::join_all(std::move(loads));
  std::vector<Result<SharedItem>> items = co_await std::move(joined);
  SharedItem* slots[] = {&inputs.merge,  &inputs.script,       &inputs.rules,        &inputs.proxies,
                         &inputs.groups, &inputs.global_merge, &inputs.global_script};
  SharedItem fallbacks[] = {defaults.merge,  defaults.script,       defaults.rules,        defaults.proxies,
                            defaults.groups, defaults.global_merge, defaults.global_script};
  // A load that failed or gave null takes the default of its slot, so one broken companion does
  // not stop the build.
  for (std::size_t i = 0; i < items.size(); ++i) {
    *slots[i] = items[i].ok() && *items[i] ? *items[i] : fallbacks[i];
  }
}

runtime::Task<Result<EnhanceInputs>> load_inputs(const IProfiles& profiles, std::string_view uid) {
  // Without a current profile the build runs on the defaults alone and nothing is looked up.
  if (uid.empty()) co_return default_inputs();
  EnhanceInputs inputs = default_inputs();
  if (profiles.items) {
    auto read = read_current_profile(profiles, uid);
    Result<yaml::Mapping> config = co_await std::move(read);
    if (!config.ok()) {
      // Unlike a companion, the profile itself has no fallback: going on would yield a
      // configuration without the user's own content.
      co_return std::move(config).error().context(fmt::format("failed to read current profile \"{}\"", uid));
    }
    inputs.config = std::move(*config);
  }
  // Also reached when there is no item list, so that case is reported here as a failed lookup
  // rather than passing with an empty configuration.
  Result<const PrfItem*> current = profiles.get_item(uid);
  if (!current.ok()) co_return current_profile_context(std::move(current).error(), uid);
  const PrfItem& item = **current;
  if (item.name) inputs.profile_name = *item.name;
  auto items = load_items(profiles, item, inputs);
  // load_items fills inputs through a reference, so it has to finish before inputs is returned.
  co_await std::move(items);
  co_return inputs;
}

void send_notice(std::string_view status, std::string_view message) {
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(status), std::string(message)});
}

// dns_config.yaml as a mapping, read only while the override is on. A file
// that cannot be used leaves the build without an override and stays as it
// is; the user is told why (a syntax error also as a notice).
runtime::Task<std::optional<yaml::Mapping>> read_dns_override() {
  Result<std::filesystem::path> home = dirs::app_home_dir();
  if (!home.ok()) co_return std::nullopt;
  auto reading = help::read_mapping(*home / dns::kDnsConfigFile, &send_notice);
  Result<yaml::Mapping> document = co_await std::move(reading);
  if (document.ok()) co_return std::move(document).value();
  QN_LOG_WARN(logging::LogCategory::Config, "the DNS override is left out: {:#}", document.error());
  co_return std::nullopt;
}

}  // namespace

Error current_profile_context(Error error, std::string_view uid) {
  return std::move(error).context(fmt::format("failed to get current profile \"{}\"", uid));
}

runtime::Task<Result<EnhanceResult>> enhance_with(const IProfiles& profiles,
                                                  const config_render::ScriptRunner& run_script) {
  // No current profile becomes an empty uid, which load_inputs answers with the defaults.
  std::string uid = profiles.current ? profiles.current->str() : std::string();
  auto clash_layer = Config::clash();
  Draft<IClashTemp> clash = co_await std::move(clash_layer);
  // A copy, so the template stays the same for the whole build even if the layer changes during a
  // later wait.
  yaml::Mapping core_template = clash.latest()->mapping;
  auto kestrin_layer = Config::kestrin();
  Draft<IKestrin> kestrin = co_await std::move(kestrin_layer);
  Settings settings = read_settings(*kestrin.latest(), uid);

  auto load = load_inputs(profiles, uid);
  QN_CO_TRY(EnhanceInputs inputs, co_await std::move(load));
  // Has to come before the render, which takes inputs over. It sees the configuration as the
  // profile file gives it, so what companions add to the DNS section does not affect the digest.
  QN_CO_TRY(std::optional<std::string> digest, dns::settings_digest(uid, inputs.config));
  DnsOverrideDecision decision = DnsOverrideDecision::make(TriStr(uid), std::move(digest), settings.dns_enabled,
                                                           std::move(settings.dns_confirmation));
  std::optional<yaml::Mapping> document;
  // The file is read only for an override that applies; otherwise the renderer gets no document.
  if (decision.apply) {
    auto read = read_dns_override();
    document = co_await std::move(read);
  }
  auto render = config_render::render_runtime_config(std::move(inputs), core_template, settings.switches,
                                                     std::move(document), run_script);
  config_render::RenderOutput out = co_await std::move(render);
  // Reached once the render is done. A build that failed earlier leaves the last recorded list as
  // it was, so the next good build is compared with the one before the failure.
  publish_discarded_keys(out.discarded);
  // The decision goes out with the configuration it shaped, so the caller can keep the two
  // together.
  co_return EnhanceResult{std::move(out.config), std::move(out.profile_keys), std::move(out.item_logs),
                          std::move(decision)};
}

}  // namespace enhance
