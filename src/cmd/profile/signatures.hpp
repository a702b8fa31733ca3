#pragma once

#include "declare/data_type.hpp"
#include "declare/registry.hpp"
#include "ipc/builtin_types.hpp"

namespace cmd::profile {

// A command that answers null or a CommandFailure.
inline declare::DataType null_or_failure(declare::TypeRegistry& registry) {
  return ipc::result_or_failure(registry, declare::unit());
}

}  // namespace cmd::profile
