/*
 * Keeps one entry per type identity and hands out references to it, so shapes can nest and
 * recurse. The built-in generic, JSON and YAML declarations all go through
 * TypeRegistry::reference, which runs a builder the first time an id is seen. Once entries are
 * complete, platform fields can be copied out of one record and merged into others by name.
 */
#include "declare/registry.hpp"

#include <algorithm>

namespace declare {

std::optional<std::string> NamedType::doc_text() const {
  // No lines gives an absent value, while a single empty line gives a present but empty string.
  if (doc.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (i > 0) out += '\n';
    out += doc[i];
  }
  return out;
}

DataType TypeRegistry::reference(TypeId id, NamedType (*header)(), DataType (*build)(TypeRegistry&),
                                 std::vector<DataType> generics) {
  // For a known id neither header nor build runs; only the generics of the returned reference
  // differ between calls.
  if (entries_.find(id) == entries_.end()) {
    NamedType entry = header();
    entry.shape.reset();
    // The entry must exist before build runs: a type that refers to itself then finds its id here
    // and does not recurse without end. Recording the order first also places a type ahead of the
    // types its builder pulls in.
    entries_.emplace(id, std::move(entry));
    order_.push_back(id);
    DataType shape = build(*this);
    // Looked up afresh because build may have added entries, and a rehash invalidates iterators.
    entries_.at(id).shape = std::move(shape);
  }
  return DataType{ReferenceShape{id, std::move(generics)}};
}

const NamedType* TypeRegistry::find(TypeId id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

NamedType* TypeRegistry::find(TypeId id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

const NamedType* TypeRegistry::find_by_name(std::string_view name) const {
  // Walks order_ because the hash map has no stable order and several entries may share a name.
  for (const TypeId& id : order_) {
    const NamedType& entry = entries_.at(id);
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

namespace {

// Empty types that exist only for their typeid, giving each built-in declaration a distinct
// identity without a matching C++ type.
struct ResultTag {};
struct SharedTag {};
struct BoxedTag {};
struct ChannelTag {};
struct JsonValueTag {};
struct YamlMappingTag {};
struct YamlValueTag {};

NamedType generic_header(std::string name, std::vector<std::string> generics, bool transparent) {
  NamedType t;
  t.name = std::move(name);
  t.generics = std::move(generics);
  if (transparent) set_attribute(t.attributes, attr::kTransparent);
  return t;
}

VariantDeclaration variant(std::string name, StructShape fields = {}) {
  return VariantDeclaration{std::move(name), std::move(fields), {}, std::nullopt};
}

StructShape one_unnamed(DataType shape, Attributes attributes = {}) {
  StructShape s;
  s.form = StructShape::Form::Unnamed;
  s.fields.push_back(field("", std::move(shape), std::move(attributes)));
  return s;
}

NamedType ipc_header(std::string name, bool transparent) {
  NamedType t;
  t.name = std::move(name);
  t.module_path = "app_lib::ipc";
  set_attribute(t.attributes, transparent ? attr::kTransparent : attr::kUntagged);
  return t;
}

}  // namespace

// The entry is declared once in terms of T and E, and the actual arguments travel in the
// reference. Results of (Bool, String) and (I32, String) therefore share one entry and differ only
// in their generics. The lambdas must stay captureless to convert to the function pointers that
// reference takes.
DataType result_of(TypeRegistry& registry, DataType ok, DataType err) {
  return registry.reference(
      TypeId(typeid(ResultTag)),
      [] {
        return generic_header("Result", {"T", "E"}, false);
      },
      [](TypeRegistry&) {
        EnumShape e;
        e.variants.push_back(variant("Ok", one_unnamed(generic("T"))));
        e.variants.push_back(variant("Err", one_unnamed(generic("E"))));
        return DataType{std::move(e)};
      },
      {std::move(ok), std::move(err)});
}

DataType shared_of(TypeRegistry& registry, DataType inner) {
  return registry.reference(
      TypeId(typeid(SharedTag)), [] { return generic_header("Shared", {"T"}, true); },
      [](TypeRegistry&) { return generic("T"); }, {std::move(inner)});
}

DataType boxed_of(TypeRegistry& registry, DataType inner) {
  return registry.reference(
      TypeId(typeid(BoxedTag)), [] { return generic_header("Boxed", {"T"}, true); },
      [](TypeRegistry&) { return generic("T"); }, {std::move(inner)});
}

DataType channel_of(TypeRegistry& registry, DataType message) {
  // A default StructShape has the Unit form and no fields, so the message type shows up only in
  // the reference's generics.
  return registry.reference(
      TypeId(typeid(ChannelTag)), [] { return generic_header("Channel", {"TSend"}, false); },
      [](TypeRegistry&) { return DataType{StructShape{}}; }, {std::move(message)});
}

TypeId json_value_id() { return TypeId(typeid(JsonValueTag)); }

DataType json_value(TypeRegistry& registry) {
  return registry.reference(
      json_value_id(), [] { return ipc_header("JsonValue", false); },
      [](TypeRegistry& r) {
        EnumShape e;
        e.variants.push_back(variant("Null"));
        e.variants.push_back(variant("Bool", one_unnamed(primitive(Primitive::Bool))));
        e.variants.push_back(variant("Number", one_unnamed(primitive(Primitive::F64))));
        e.variants.push_back(variant("String", one_unnamed(primitive(Primitive::String))));
        // The entry is already registered while this builder runs, so the nested call returns a
        // plain reference and the recursion ends.
        e.variants.push_back(variant("Array", one_unnamed(list(json_value(r)))));
        e.variants.push_back(variant("Object", one_unnamed(map(primitive(Primitive::String), json_value(r)))));
        return DataType{std::move(e)};
      });
}

DataType yaml_mapping(TypeRegistry& registry) {
  return registry.reference(
      TypeId(typeid(YamlMappingTag)), [] { return ipc_header("YamlMapping", true); },
      [](TypeRegistry& r) {
        Attributes a;
        set_attribute(a, attr::kShapeOverride);
        // If JsonValue is not yet registered, this call adds it, after YamlMapping in the order.
        return DataType{one_unnamed(map(primitive(Primitive::String), json_value(r)), std::move(a))};
      });
}

DataType yaml_value(TypeRegistry& registry) {
  return registry.reference(
      TypeId(typeid(YamlValueTag)), [] { return ipc_header("YamlValue", true); },
      [](TypeRegistry& r) {
        Attributes a;
        set_attribute(a, attr::kShapeOverride);
        return DataType{one_unnamed(json_value(r), std::move(a))};
      });
}

namespace {

// Null for an incomplete entry, for any shape that is not a struct, and for unit or unnamed
// structs.
const StructShape* named_record(const NamedType& entry) {
  if (!entry.shape) return nullptr;
  const auto* s = std::get_if<StructShape>(&entry.shape->node);
  if (s == nullptr || s->form != StructShape::Form::Named) return nullptr;
  return s;
}

}  // namespace

Result<std::vector<FieldDeclaration>> named_fields_of(const TypeRegistry& registry, std::string_view name) {
  const NamedType* entry = registry.find_by_name(name);
  const StructShape* record = entry == nullptr ? nullptr : named_record(*entry);
  if (record == nullptr) return Error("internal error: entered unreachable code");
  // Returns a copy, so later changes to the registry do not affect the caller's list.
  return record->fields;
}

void merge_platform_fields(TypeRegistry& registry, const std::vector<FieldDeclaration>& platform_fields,
                           std::string_view target) {
  // Visits every entry, since several identities may carry the target name.
  for (const TypeId& id : registry.order()) {
    NamedType& entry = *registry.find(id);
    if (entry.name != target || named_record(entry) == nullptr) continue;
    auto& fields = std::get<StructShape>(entry.shape->node).fields;
    // Erasing before appending lets the platform version win and keeps keys from doubling. Fields
    // a, b, c merged with platform fields b, d become a, c, b, d, and a second merge gives the
    // same result.
    std::erase_if(fields, [&](const FieldDeclaration& f) {
      return std::any_of(platform_fields.begin(), platform_fields.end(),
                         [&](const FieldDeclaration& p) { return p.key == f.key; });
    });
    fields.insert(fields.end(), platform_fields.begin(), platform_fields.end());
  }
}

}  // namespace declare
