#pragma once

#include "yaml/value.hpp"

namespace config_render {

// Writes the TUN switch into tun.enable; with TUN on, a fake-ip (or
// unset) DNS mode gets DNS on with the fake-ip defaults.
yaml::Mapping apply_tun_switch(yaml::Mapping config, bool enabled);

}  // namespace config_render
