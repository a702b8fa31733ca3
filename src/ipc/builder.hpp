#pragma once

#include <memory>
#include <vector>

#include "declare/registry.hpp"
#include "declare/signature.hpp"
#include "error/result.hpp"
#include "ipc/dispatcher.hpp"

namespace ipc {

// What start-up assembles once: the dispatcher with every command that has a
// body, and the declaration registry with one signature per registered
// command, from which the front end's bindings are generated.
struct BindingBuilder {
  std::shared_ptr<Dispatcher> dispatcher;
  std::unique_ptr<declare::TypeRegistry> registry;
  std::vector<declare::CommandSignature> signatures;
};

// Registers IKestrin widened with PlatformKestrinFields, the commands in
// table order and KestrinEventPayloads. A duplicate command name fails with
// "Command '{}' is registered multiple times. Remove the duplicate
// registration."; start-up ends with it.
Result<BindingBuilder> builder(runtime::RuntimeHandle runtime);

// Adds the settings types: IKestrin, then PlatformKestrinFields, whose fields
// replace and follow IKestrin's own in the declaration only.
Status register_settings_types(declare::TypeRegistry& registry);

}  // namespace ipc
