#include "declare/typescript.hpp"

#include <cctype>
#include <fmt/format.h>

#include "declare/rename.hpp"

namespace declare {
namespace {

std::string map_clause(const std::string& key, const std::string& value, const ExportSettings& s) {
  return fmt::format("{{ [key in {}]{}: {} }}", key, s.optional_map_values ? "?" : "", value);
}

std::string json_union(const ExportSettings& s) {
  return "number | string | boolean | Array<JsonValue> | " + map_clause("string", "JsonValue", s) + " | null";
}

bool is_identifier(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c == '_' || c == '$' || std::isalpha(c) || (i > 0 && std::isdigit(c))) continue;
    return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string property_name(std::string_view key) { return is_identifier(key) ? std::string(key) : quoted(key); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
    out.append(s, start, at - start).append(to);
    start = at + from.size();
  }
  out.append(s, start);
  s = std::move(out);
}

std::string primitive_text(Primitive p, const ExportSettings& s) {
  switch (p) {
    case Primitive::Bool:
      return "boolean";
    case Primitive::Char:
    case Primitive::String:
      return "string";
    case Primitive::I64:
    case Primitive::U64:
    case Primitive::I128:
    case Primitive::U128:
      return s.large_integer_type;
    default:
      return "number";
  }
}

class Renderer {
 public:
  Renderer(const TypeRegistry& r, const ExportSettings& s) : r_(r), s_(s) {}

  std::string type(const DataType& t) const {
    return std::visit([&](const auto& node) { return this->node(node); }, t.node);
  }

  std::string named_body(const NamedType& n, TypeId id) const {
    if (id == json_value_id()) return json_union(s_);
    const DataType& shape = *n.shape;
    if (const auto* st = std::get_if<StructShape>(&shape.node)) return struct_body(*st, n.attributes);
    if (const auto* en = std::get_if<EnumShape>(&shape.node)) return enum_body(*en, n.attributes);
    return type(shape);
  }

 private:
  std::string node(Primitive p) const { return primitive_text(p, s_); }
  std::string node(const NullableShape& n) const { return type(*n.inner) + " | null"; }
  std::string node(const ListShape& l) const { return "Array<" + type(*l.element) + ">"; }
  std::string node(const MapShape& m) const { return map_clause(type(*m.key), type(*m.value), s_); }
  std::string node(const StructShape& st) const { return struct_body(st, {}); }
  std::string node(const EnumShape& en) const { return enum_body(en, {}); }
  std::string node(const GenericShape& g) const { return g.name; }
  std::string node(const TupleShape& t) const {
    if (t.elements.empty()) return "null";
    std::vector<std::string> parts;
    for (const DataType& e : t.elements) parts.push_back(type(e));
    return fmt::format("[{}]", join(parts, ", "));
  }
  std::string node(const ReferenceShape& ref) const {
    const NamedType* n = r_.find(ref.id);
    if (n == nullptr) return "unknown";
    // Shared and boxed holders are the record itself on the wire.
    if (has_flag(n->attributes, attr::kTransparent) && !ref.generics.empty()) return type(ref.generics.front());
    if (ref.generics.empty()) return n->name;
    std::vector<std::string> parts;
    for (const DataType& g : ref.generics) parts.push_back(type(g));
    return n->name + "<" + join(parts, ", ") + ">";
  }

  std::string wire_field_key(const FieldDeclaration& f, const Attributes& container) const {
    if (const std::string* rename = find_attribute(f.attributes, attr::kRenameSerialize)) return *rename;
    if (const std::string* rule = find_attribute(container, attr::kRenameAllSerialize)) {
      return rename_field(*rule, f.key);
    }
    return f.key;
  }

  std::string field_text(const FieldDeclaration& f, const Attributes& container) const {
    const bool optional = has_flag(f.attributes, attr::kOmitWhenAbsent);
    const DataType* shape = &*f.shape;
    if (optional) {
      if (const auto* n = std::get_if<NullableShape>(&shape->node)) shape = &*n->inner;
    }
    return property_name(wire_field_key(f, container)) + (optional ? "?" : "") + ": " + type(*shape) + ",";
  }

  // A flattened map of arbitrary values (a catch-all map) writes its value
  // as the JSON union inline, in parentheses.
  std::string flattened_part(const FieldDeclaration& f) const {
    if (const auto* m = std::get_if<MapShape>(&f.shape->node)) {
      const auto* ref = std::get_if<ReferenceShape>(&m->value->node);
      const std::string value = ref != nullptr && ref->id == json_value_id() ? json_union(s_) : type(*m->value);
      return fmt::format("({})", map_clause(type(*m->key), value, s_));
    }
    if (const auto* ref = std::get_if<ReferenceShape>(&f.shape->node)) {
      if (const NamedType* n = r_.find(ref->id); n != nullptr && n->shape) {
        const std::string body = named_body(*n, ref->id);
        return std::holds_alternative<EnumShape>(n->shape->node) ? fmt::format("({})", body) : body;
      }
    }
    return type(*f.shape);
  }

  std::string struct_body(const StructShape& st, const Attributes& container) const {
    if (st.form == StructShape::Form::Unit) return "null";
    if (st.form == StructShape::Form::Unnamed) {
      if (st.fields.size() == 1) return type(*st.fields.front().shape);
      std::vector<std::string> parts;
      for (const FieldDeclaration& f : st.fields) parts.push_back(type(*f.shape));
      return fmt::format("[{}]", join(parts, ", "));
    }
    std::vector<std::string> fields;
    std::vector<std::string> parts;
    for (const FieldDeclaration& f : st.fields) {
      if (has_flag(f.attributes, attr::kSkipSerializing)) continue;
      if (has_flag(f.attributes, attr::kFlatten)) {
        parts.push_back(flattened_part(f));
      } else {
        fields.push_back(field_text(f, container));
      }
    }
    if (fields.empty() && parts.empty()) return "Record<string, never>";
    std::string body = fmt::format("{{ {} }}", join(fields, " "));
    if (!parts.empty()) body += fmt::format(" & {}", join(parts, " & "));
    replace_all(body, " } & { ", " ");
    return body;
  }

  std::string variant_name(const VariantDeclaration& v, const Attributes& container) const {
    if (const std::string* rename = find_attribute(v.attributes, attr::kRenameSerialize)) return *rename;
    if (const std::string* rule = find_attribute(container, attr::kRenameAllSerialize)) {
      return rename_variant(*rule, v.name);
    }
    return v.name;
  }

  std::string variant_content(const VariantDeclaration& v) const {
    Attributes inner;
    if (const std::string* rule = find_attribute(v.attributes, attr::kRenameAllSerialize)) {
      set_attribute(inner, attr::kRenameAllSerialize, *rule);
    }
    return struct_body(v.fields, inner);
  }

  std::string variant_text(const VariantDeclaration& v, const Attributes& container) const {
    const std::string name = quoted(variant_name(v, container));
    const bool unit = v.fields.form == StructShape::Form::Unit;
    if (has_flag(container, attr::kUntagged)) return variant_content(v);
    const std::string* tag = find_attribute(container, attr::kTag);
    if (tag == nullptr) return unit ? name : "{ " + name + ": " + variant_content(v) + " }";
    const std::string head = "{ " + quoted(*tag) + ": " + name;
    if (unit) return head + " }";
    if (const std::string* content = find_attribute(container, attr::kContent)) {
      return head + ", " + quoted(*content) + ": " + variant_content(v) + " }";
    }
    if (v.fields.form == StructShape::Form::Named) {
      std::string fields = variant_content(v);  // "{ a: T, }"
      return head + ", " + fields.substr(2);
    }
    return head + " } & " + variant_content(v);
  }

  std::string enum_body(const EnumShape& en, const Attributes& container) const {
    if (en.variants.empty()) return "never";
    std::vector<std::string> parts;
    for (const VariantDeclaration& v : en.variants) parts.push_back(variant_text(v, container));
    return join(parts, " | ");
  }

  const TypeRegistry& r_;
  const ExportSettings& s_;
};

std::string doc_block(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  if (lines.size() == 1 && lines.front().find('\n') != std::string::npos) return "/**" + lines.front() + "*/\n";
  std::string out = "/**\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += " *" + lines[i];
  }
  return out + "\n */\n";
}

std::string command_doc(const std::optional<std::string>& doc) {
  if (!doc || doc->empty()) return "";
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = doc->find('\n'); nl != std::string::npos; nl = doc->find('\n', start)) {
    lines.push_back(doc->substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(doc->substr(start));
  std::string block = doc_block(lines);
  std::string indented;
  std::size_t from = 0;
  for (std::size_t nl = block.find('\n'); nl != std::string::npos; nl = block.find('\n', from)) {
    indented += "  " + block.substr(from, nl - from + 1);
    from = nl + 1;
  }
  return indented;
}

// A command's promise type: the success value of a result, the plain value
// otherwise, null when nothing is declared.
std::string promise_text(const TypeRegistry& r, const Renderer& render, const CommandSignature& c) {
  if (!c.result) return "null";
  if (const auto* ref = std::get_if<ReferenceShape>(&c.result->node)) {
    const NamedType* n = r.find(ref->id);
    if (n != nullptr && n->name == "Result" && n->module_path.empty() && ref->generics.size() == 2) {
      return render.type(ref->generics.front());
    }
  }
  return render.type(*c.result);
}

}  // namespace

std::string type_text(const TypeRegistry& registry, const DataType& shape, const ExportSettings& settings) {
  return Renderer(registry, settings).type(shape);
}

TypeDeclaration::TypeDeclaration(const TypeRegistry& registry, TypeId id)
    : registry_(registry), type_(*registry.find(id)), id_(id) {}

std::string TypeDeclaration::identifier() const { return type_.name; }
std::string TypeDeclaration::output_file() const { return type_.name + ".ts"; }
std::string TypeDeclaration::doc_comment() const { return doc_block(type_.doc); }

std::string TypeDeclaration::body(const ExportSettings& settings) const {
  return Renderer(registry_, settings).named_body(type_, id_);
}

std::string TypeDeclaration::flattened_body(const ExportSettings& settings) const {
  const bool is_enum = type_.shape && std::holds_alternative<EnumShape>(type_.shape->node);
  return is_enum ? fmt::format("({})", body(settings)) : body(settings);
}

std::string TypeDeclaration::concrete_declaration(const ExportSettings& settings) const {
  return "type " + type_.name + " = " + body(settings) + ";";
}

std::string TypeDeclaration::declaration(const ExportSettings& settings) const {
  const std::string params = type_.generics.empty() ? "" : fmt::format("<{}>", join(type_.generics, ", "));
  return "type " + type_.name + params + " = " + body(settings) + ";";
}

std::string render_bindings(const TypeRegistry& registry, const std::vector<CommandSignature>& commands,
                            const ExportSettings& settings) {
  const Renderer render(registry, settings);
  std::string out = "// Generated from the command and type registry; do not edit.\n\n";
  out += "import { invoke, Channel } from " + quoted(settings.bridge_module) + ";\n\n";
  for (const TypeId& id : registry.order()) {
    const NamedType& n = *registry.find(id);
    if (!n.shape || (has_flag(n.attributes, attr::kTransparent) && !n.generics.empty())) continue;
    if (n.name == "Channel" && n.module_path.empty()) continue;
    TypeDeclaration decl(registry, id);
    out += decl.doc_comment() + "export " + decl.declaration(settings) + "\n\n";
  }
  out += "export const commands = {\n";
  for (const CommandSignature& c : commands) {
    std::vector<std::string> params;
    std::vector<std::string> keys;
    for (const CommandArgument& a : c.arguments) {
      const std::string key = lower_camel_case(a.name);
      params.push_back(key + ": " + render.type(a.shape));
      keys.push_back(key);
    }
    const std::string args = keys.empty() ? "" : ", { " + join(keys, ", ") + " }";
    out += command_doc(c.doc);
    out += fmt::format("  {}({}): Promise<{}> {{\n    return invoke({}{});\n  }},\n", lower_camel_case(c.name),
                       join(params, ", "), promise_text(registry, render, c), quoted(c.name), args);
  }
  out += "};\n";
  return out;
}

}  // namespace declare
