#include "ipc/builtin_types.hpp"

#include "cmd/command_failure.hpp"

namespace ipc {

declare::DataType result_or_failure(declare::TypeRegistry& registry, declare::DataType ok) {
  return declare::result_of(registry, std::move(ok), registry.reference_of<cmd::CommandFailure>());
}

declare::DataType result_or_text(declare::TypeRegistry& registry, declare::DataType ok) {
  return declare::result_of(registry, std::move(ok), text_of(registry));
}

}  // namespace ipc
