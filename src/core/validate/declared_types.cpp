/*
 * Declares the validation result types to the type registry as data. For each type, header() gives
 * the name, module path and attributes, and build() gives the enum's variants. The outcome's
 * build() asks the registry for references to the kind and skip reason types instead of repeating
 * their variants. The declared names, once put in camelCase, have to agree with what json_name and
 * to_json_string write.
 */
#include "core/validate/declared_types.hpp"

#include <string>
#include <utility>

namespace declare {
namespace {

constexpr std::string_view kModulePath = "app_lib::core::validate";

// Sets the rename rule for serializing and deserializing alike, so both directions declare the
// same names.
NamedType named(std::string name) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = std::string(kModulePath);
  set_attribute(type.attributes, attr::kRenameAllSerialize, "camelCase");
  set_attribute(type.attributes, attr::kRenameAllDeserialize, "camelCase");
  return type;
}

VariantDeclaration unit_variant(std::string name) { return VariantDeclaration{std::move(name), {}, {}, std::nullopt}; }

VariantDeclaration named_variant(std::string name, std::vector<FieldDeclaration> fields) {
  StructShape shape{StructShape::Form::Named, std::move(fields)};
  return VariantDeclaration{std::move(name), std::move(shape), {}, std::nullopt};
}

}  // namespace

NamedType Describe<validate::ValidationErrorKind>::header() { return named("ValidationErrorKind"); }

DataType Describe<validate::ValidationErrorKind>::build(TypeRegistry&) {
  EnumShape shape;
  // Nothing ties these texts to the enum, so a new kind has to be added here and in json_name.
  // "YamlSyntax" in camelCase is the "yamlSyntax" that json_name returns.
  for (const char* name : {"FileMissing", "FileRead", "YamlSyntax", "YamlMapping", "ScriptSyntax", "ScriptMissingMain",
                           "CoreRejected", "ProcessTerminated", "Timeout"}) {
    shape.variants.push_back(unit_variant(name));
  }
  return DataType{std::move(shape)};
}

NamedType Describe<validate::ValidationSkipReason>::header() { return named("ValidationSkipReason"); }

DataType Describe<validate::ValidationSkipReason>::build(TypeRegistry&) {
  EnumShape shape;
  shape.variants.push_back(unit_variant("Exiting"));
  shape.variants.push_back(unit_variant("Debounced"));
  return DataType{std::move(shape)};
}

NamedType Describe<validate::ValidationOutcome>::header() {
  NamedType type = named("ValidationOutcome");
  // to_json_string puts the variant's name under this key beside the variant's own fields, as in
  // {"status":"skipped","reason":"exiting"}.
  set_attribute(type.attributes, attr::kTag, "status");
  return type;
}

DataType Describe<validate::ValidationOutcome>::build(TypeRegistry& registry) {
  EnumShape shape;
  shape.variants.push_back(unit_variant("Valid"));
  shape.variants.push_back(
      named_variant("Invalid", {field("kind", registry.reference_of<validate::ValidationErrorKind>()),
                                field("message", primitive(Primitive::String))}));
  shape.variants.push_back(
      named_variant("Skipped", {field("reason", registry.reference_of<validate::ValidationSkipReason>())}));
  shape.variants.push_back(unit_variant("Busy"));
  return DataType{std::move(shape)};
}

}  // namespace declare
