#include "core/runstate/declared_types.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace declare {
namespace {

constexpr std::string_view kHealthModule = "app_lib::core::runstate::health";
constexpr std::string_view kManagerModule = "app_lib::core::manager";

NamedType named(std::string name, std::string_view module, bool camel_case) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = std::string(module);
  if (camel_case) {
    set_attribute(type.attributes, attr::kRenameAllSerialize, "camelCase");
    set_attribute(type.attributes, attr::kRenameAllDeserialize, "camelCase");
  }
  return type;
}

DataType unit_enum(std::initializer_list<const char*> names) {
  EnumShape shape;
  for (const char* name : names) shape.variants.push_back(VariantDeclaration{name, {}, {}, std::nullopt});
  return DataType{std::move(shape)};
}

VariantDeclaration text_variant(std::string name) {
  StructShape fields{StructShape::Form::Unnamed, {}};
  fields.fields.push_back(field("", primitive(Primitive::String)));
  return VariantDeclaration{std::move(name), std::move(fields), {}, std::nullopt};
}

}  // namespace

NamedType Describe<runstate::RunningMode>::header() { return named("RunningMode", kManagerModule, false); }
DataType Describe<runstate::RunningMode>::build(TypeRegistry&) {
  return unit_enum({"Service", "Sidecar", "NotRunning"});
}

NamedType Describe<runstate::ServiceHealthKind>::header() { return named("ServiceHealthKind", kHealthModule, true); }
DataType Describe<runstate::ServiceHealthKind>::build(TypeRegistry&) {
  return unit_enum({"Unknown", "Ready", "NotInstalled", "VersionMismatch", "Unavailable"});
}

NamedType Describe<runstate::PendingAction>::header() { return named("PendingAction", kHealthModule, true); }
DataType Describe<runstate::PendingAction>::build(TypeRegistry&) {
  return unit_enum({"Install", "Uninstall", "Reinstall", "ForceReinstall"});
}

NamedType Describe<runstate::RunStateView>::header() { return named("RunStateView", kHealthModule, true); }
DataType Describe<runstate::RunStateView>::build(TypeRegistry& registry) {
  const DataType flag = primitive(Primitive::Bool);
  return named_struct({
      field("mode", registry.reference_of<runstate::RunningMode>()),
      field("service", registry.reference_of<runstate::ServiceHealthKind>()),
      field("service_unavailable_reason", nullable(primitive(Primitive::String))),
      field("pending_action", nullable(registry.reference_of<runstate::PendingAction>())),
      field("sidecar_allowed", flag),
      field("is_admin", flag),
      field("op_in_flight", flag),
      field("service_usable", flag),
      field("tun_capable", flag),
      field("service_needs_attention", flag),
  });
}

NamedType Describe<manager::CoreFailure>::header() {
  NamedType type = named("CoreFailure", kManagerModule, true);
  type.doc = {" Why the Core is not running, kept until a Core starts again."};
  set_attribute(type.attributes, attr::kTag, "kind");
  set_attribute(type.attributes, attr::kContent, "detail");
  return type;
}
DataType Describe<manager::CoreFailure>::build(TypeRegistry&) {
  EnumShape shape;
  shape.variants.push_back(text_variant("StartFailed"));
  shape.variants.push_back(text_variant("ServiceCoreStopped"));
  return DataType{std::move(shape)};
}

}  // namespace declare
