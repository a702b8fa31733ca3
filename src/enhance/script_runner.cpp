/*
 * Connects the build to the embedded script engine. enhance() passes run_profile_script to
 * enhance_with() as the runner; the runner converts the configuration to JSON, lower-cases its
 * top-level keys, runs the script and hands back result and logs.
 */
#include <utility>

#include "enhance/enhance.hpp"
#include "profile_script/runner.hpp"

namespace enhance {

namespace {

// Object keys with A-Z lower-cased; of keys that become equal, the one
// later in byte order wins.
profile_script::JsonValue lowercase_object_keys(profile_script::JsonValue value) {
  // Works on the outermost object only: nested keys, such as those inside `dns`, keep their case.
  // Other values pass through unchanged.
  auto* object = value.get_if<profile_script::JsonObject>();
  if (object == nullptr) return value;
  std::vector<profile_script::JsonMember> members = std::move(*object).take_members();
  for (auto& member : members) {
    for (char& c : member.key) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
  }
  return profile_script::JsonObject::from_members(std::move(members));
}

}  // namespace

runtime::Task<config_render::ScriptRunOutput> run_profile_script(std::string_view script, const yaml::Mapping& config,
                                                                 std::string_view profile_name) {
  Result<profile_script::JsonValue> converted = profile_script::JsonValue::from_mapping(config);
  // A configuration that cannot be converted is reported as the script's own result, with no logs,
  // and the script does not run.
  if (!converted.ok()) co_return config_render::ScriptRunOutput{fmt::format("{}", converted.error()), {}};
  auto run = profile_script::run_script(std::string(script), lowercase_object_keys(std::move(*converted)),
                                        std::string(profile_name));
  profile_script::ScriptRunOutput out = co_await std::move(run);
  co_return config_render::ScriptRunOutput{std::move(out.result), std::move(out.logs)};
}

runtime::Task<Result<EnhanceResult>> enhance(const IProfiles& profiles) {
  config_render::ScriptRunner runner = run_profile_script;
  // `runner` is passed by reference, so the task is awaited here, where the frame keeps it alive,
  // and not returned.
  auto task = enhance_with(profiles, runner);
  co_return co_await std::move(task);
}

}  // namespace enhance
