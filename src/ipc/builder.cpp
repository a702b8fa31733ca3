#include "ipc/builder.hpp"

#include <set>

#include <fmt/format.h>

#include "cmd/registration.hpp"
#include "config/kestrin/kestrin.hpp"
#include "core/notify/event_payloads.hpp"
#include "core/runstate/event_declaration.hpp"
#include "ipc/platform_kestrin_fields.hpp"

namespace ipc {
namespace {

Status check_unique_names(const std::vector<declare::CommandSignature>& signatures) {
  std::set<std::string_view> seen;
  for (const auto& signature : signatures) {
    if (!seen.insert(signature.name).second) {
      return Error(
          fmt::format("Command '{}' is registered multiple times. Remove the duplicate registration.", signature.name));
    }
  }
  return Status{};
}

}  // namespace

Status register_settings_types(declare::TypeRegistry& registry) {
  registry.register_type<IKestrin>();
  registry.register_type<PlatformKestrinFields>();
  QN_TRY(auto platform_fields, declare::named_fields_of(registry, "PlatformKestrinFields"));
  declare::merge_platform_fields(registry, platform_fields);
  return Status{};
}

Result<BindingBuilder> builder(runtime::RuntimeHandle runtime) {
  BindingBuilder built{std::make_shared<Dispatcher>(std::move(runtime)), std::make_unique<declare::TypeRegistry>(), {}};
  QN_CHECK(register_settings_types(*built.registry));
  QN_CHECK(cmd::register_commands(*built.dispatcher));
  built.signatures = built.dispatcher->collect_signatures(*built.registry);
  QN_CHECK(check_unique_names(built.signatures));
  built.registry->register_type<handle::KestrinEventPayloads>();
  return built;
}

}  // namespace ipc
