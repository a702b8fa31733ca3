/*
 * Writes the outcome of a port probe or a port save as a JSON object for the front end, and
 * declares the types of those objects for the type registry. The JSON functions write status words
 * and keys by hand, while the declarations give variant names that a camelCase rename turns into
 * the same words. Nothing here ties the two halves together, so a variant added, renamed or given
 * a field in one half must be changed in the other as well.
 */
#include "cmd/listener/listener_payloads.hpp"

#include "json/writer.hpp"
#include "record/record.hpp"

namespace cmd::listener_payloads {

namespace {

// Expects the caller to have written the "status" key just before, because the first string here
// is that key's value. A conflict on port 7890 gives "status":"conflict","port":7890 and then the
// transport's spelling.
void write_conflict(json::Writer& writer, const listener::Conflict& conflict) {
  writer.string("conflict");
  writer.key("port");
  writer.u64(conflict.port);
  writer.key("transport");
  writer.string(record::spec_of<listener::ListenerTransport>().spelling(conflict.transport));
}

}  // namespace

std::string save_outcome_json(const listener::SaveProxyPortsOutcome& outcome) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("status");
  if (const auto* conflict = std::get_if<listener::Conflict>(&outcome)) {
    write_conflict(writer, *conflict);
  } else {
    writer.string("saved");
  }
  writer.end_object();
  return out;
}

std::string probe_outcome_json(const listener::ListenerProbeOutcome& outcome) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("status");
  if (std::holds_alternative<listener::Available>(outcome)) {
    writer.string("available");
  } else if (const auto* conflict = std::get_if<listener::Conflict>(&outcome)) {
    write_conflict(writer, *conflict);
  } else if (const auto* invalid = std::get_if<listener::Invalid>(&outcome)) {
    writer.string("invalid");
    writer.key("message");
    writer.string(invalid->message);
  } else {
    writer.string("indeterminate");
    writer.key("message");
    // Takes whatever the three tests above left over. std::get throws std::bad_variant_access if
    // the outcome holds anything but Indeterminate, so a new alternative needs its own branch
    // before this one.
    writer.string(std::get<listener::Indeterminate>(outcome).message);
  }
  writer.end_object();
  return out;
}

}  // namespace cmd::listener_payloads

namespace declare {
namespace {

VariantDeclaration unit_variant(std::string name) { return VariantDeclaration{std::move(name), {}, {}, std::nullopt}; }

VariantDeclaration named_variant(std::string name, std::vector<FieldDeclaration> fields) {
  StructShape shape{StructShape::Form::Named, std::move(fields)};
  return VariantDeclaration{std::move(name), std::move(shape), {}, std::nullopt};
}

NamedType tagged(std::string name, std::string module_path) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = std::move(module_path);
  // The tag and the renames together make the variant Available appear as {"status":"available"},
  // the form that probe_outcome_json writes.
  set_attribute(type.attributes, attr::kTag, "status");
  set_attribute(type.attributes, attr::kRenameAllSerialize, "camelCase");
  set_attribute(type.attributes, attr::kRenameAllDeserialize, "camelCase");
  return type;
}

// Shared by both enums, just as write_conflict is shared by both writers, so a conflict has one
// form in either outcome.
VariantDeclaration conflict_variant(TypeRegistry& registry) {
  return named_variant("Conflict", {field("port", primitive(Primitive::U16)),
                                    field("transport", registry.reference_of<listener::ListenerTransport>())});
}

}  // namespace

NamedType Describe<cmd::listener_payloads::ProbeOutcomeType>::header() {
  return tagged("ListenerProbeOutcome", "app_lib::core::listener");
}

DataType Describe<cmd::listener_payloads::ProbeOutcomeType>::build(TypeRegistry& registry) {
  EnumShape shape;
  shape.variants.push_back(unit_variant("Available"));
  shape.variants.push_back(conflict_variant(registry));
  shape.variants.push_back(named_variant("Invalid", {field("message", primitive(Primitive::String))}));
  shape.variants.push_back(named_variant("Indeterminate", {field("message", primitive(Primitive::String))}));
  return DataType{std::move(shape)};
}

NamedType Describe<cmd::listener_payloads::SaveOutcomeType>::header() {
  return tagged("SaveProxyPortsOutcome", "app_lib::feat::listener");
}

DataType Describe<cmd::listener_payloads::SaveOutcomeType>::build(TypeRegistry& registry) {
  EnumShape shape;
  shape.variants.push_back(unit_variant("Saved"));
  shape.variants.push_back(conflict_variant(registry));
  return DataType{std::move(shape)};
}

}  // namespace declare
