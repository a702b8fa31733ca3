#pragma once

#include "config/kestrin/kestrin.hpp"
#include "config_render/owned_keys.hpp"
#include "yaml/value.hpp"

namespace enhance {

// The switches of the base-configuration merge from the settings; each is
// off while unset.
config_render::BaseSwitches base_switches(const IKestrin& settings);

// The client's default runtime configuration: the core template as a
// generated runtime holds it, so the controller stays on the private pipe
// and TCP only serves it while `enable_external_controller` is on.
yaml::Mapping fallback_runtime_config(const yaml::Mapping& core_template, const IKestrin& settings);

}  // namespace enhance
