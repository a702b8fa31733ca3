#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config_render/items.hpp"
#include "config_render/name_set.hpp"
#include "config_render/owned_guard.hpp"
#include "config_render/owned_keys.hpp"
#include "config_render/script_log.hpp"
#include "runtime/task.hpp"
#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace config_render {

using ProfileKeys = NameSet;
using ItemLogs = std::unordered_map<TriStr, ScriptLog, TriStrHash, std::equal_to<>>;

// Runs one profile script on the configuration with the profile's name:
// converts the configuration for the engine (top-level keys lower-cased
// there), runs `main` and hands back the returned mapping or the error text.
// The configuration stays alive until the task ends.
using ScriptRunner = std::function<runtime::Task<ScriptRunOutput>(std::string_view script, const yaml::Mapping& config,
                                                                  std::string_view profile_name)>;

// The settings switches, already resolved to on or off.
struct RenderSwitches {
  bool enable_tun_mode = false;
  bool enable_builtin_enhanced = true;
  BaseSwitches base;
};

struct RenderOutput {
  yaml::Mapping config;
  ProfileKeys profile_keys;
  ItemLogs item_logs;
  // Client-owned keys the items changed, all items together, then the keys
  // that opened another way into the core.
  std::vector<TriStr> discarded;
};

// Every rendering step in its one order, with the global and then the
// profile's merge and script items between the guard's snapshot and restore.
// Never fails: a failing script leaves the configuration as it was before
// it and an "exception" entry in its log.
runtime::Task<RenderOutput> render_runtime_config(EnhanceInputs inputs, const yaml::Mapping& core_template,
                                                  RenderSwitches switches, std::optional<yaml::Mapping> dns_document,
                                                  const ScriptRunner& run_script);

// One script item; the default script text is not run but still lower-cases
// the top-level keys.
runtime::Task<std::pair<yaml::Mapping, ScriptLog>> apply_script_item(yaml::Mapping config, std::string_view script,
                                                                     std::string_view profile_name,
                                                                     const OwnedValueSnapshot& snapshot,
                                                                     ProfileKeys& profile_keys,
                                                                     const ScriptRunner& run_script);

}  // namespace config_render
