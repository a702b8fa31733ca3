/*
 * Turns the optional settings into the switches of the base merge and builds the default
 * configuration by running that merge on an empty mapping, so the default follows the same
 * switches as a generated runtime.
 */
#include "enhance/base_switches.hpp"

namespace enhance {

config_render::BaseSwitches base_switches(const IKestrin& settings) {
  config_render::BaseSwitches switches;
  switches.socks_enabled = settings.kestrin_socks_enabled.value_or(false);
  switches.http_enabled = settings.kestrin_http_enabled.value_or(false);
  switches.external_controller_enabled = settings.enable_external_controller.value_or(false);
  return switches;
}

yaml::Mapping fallback_runtime_config(const yaml::Mapping& core_template, const IKestrin& settings) {
  return config_render::merge_base_config(yaml::Mapping(), core_template, base_switches(settings));
}

}  // namespace enhance
