#pragma once

#include "config/profiles/profile_records.hpp"
#include "config_render/render.hpp"
#include "enhance/dns_override_decision.hpp"
#include "enhance/items.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace enhance {

using config_render::ItemLogs;
using config_render::ProfileKeys;
using config_render::ScriptLogEntry;

// What one build produced; the runtime layer keeps it.
struct EnhanceResult {
  yaml::Mapping config;
  ProfileKeys profile_keys;
  ItemLogs item_logs;
  DnsOverrideDecision dns_override;
};

// Builds the runtime configuration from the current profile of `profiles`,
// its items, the two global items, the core template and the settings, and
// announces newly discarded client-owned keys. Fails only when the current
// profile cannot be read or found, or its DNS digest cannot be computed.
// `profiles` must stay alive until the task ends.
runtime::Task<Result<EnhanceResult>> enhance(const IProfiles& profiles);

// The same with the given script runner.
runtime::Task<Result<EnhanceResult>> enhance_with(const IProfiles& profiles,
                                                  const config_render::ScriptRunner& run_script);

// Runs profile scripts in the embedded engine.
runtime::Task<config_render::ScriptRunOutput> run_profile_script(std::string_view script, const yaml::Mapping& config,
                                                                 std::string_view profile_name);

// "failed to get current profile "{uid}"" around the lookup's error.
Error current_profile_context(Error error, std::string_view uid);

}  // namespace enhance
