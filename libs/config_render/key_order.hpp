#pragma once

#include "yaml/value.hpp"

namespace config_render {

// The head keys first, the list-valued keys last, the rest between in
// their order; non-string keys are dropped.
yaml::Mapping order_top_keys(yaml::Mapping config);

}  // namespace config_render
