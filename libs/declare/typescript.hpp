#pragma once

#include <string>
#include <vector>

#include "declare/registry.hpp"
#include "declare/signature.hpp"

namespace declare {

// Settings of an export run that shape the texts.
struct ExportSettings {
  std::string large_integer_type = "bigint";  // type text of 64- and 128-bit integers
  bool optional_map_values = false;           // "{ [key in string]?: V }"
  std::string export_folder = "./bindings";
  std::string bridge_module = "./bridge";  // where invoke and Channel come from in bindings
};

// The type text of a shape: boolean, string, number (the large-integer text
// for 64- and 128-bit integers), Array<T>, T | null, { [key in string]: V },
// or the name of a declared type.
std::string type_text(const TypeRegistry& registry, const DataType& shape, const ExportSettings& settings);

// The TypeScript declaration of one named type of the registry.
class TypeDeclaration {
 public:
  TypeDeclaration(const TypeRegistry& registry, TypeId id);

  std::string identifier() const;  // "MihomoVersion"
  std::string reference_name() const { return identifier(); }
  std::string output_file() const;  // "MihomoVersion.ts"
  std::string doc_comment() const;  // "" without docs
  std::string body(const ExportSettings& settings) const;
  std::string flattened_body(const ExportSettings& settings) const;        // "(" body ")" for enums
  std::string concrete_declaration(const ExportSettings& settings) const;  // "type N = body;"
  std::string declaration(const ExportSettings& settings) const;           // with <T, E> when generic

 private:
  const TypeRegistry& registry_;
  const NamedType& type_;
  TypeId id_;
};

// One module with every declaration of the registry (in registration order,
// each exported, with its doc block) and one function per command that
// invokes it with its camelCase argument object and resolves to the success
// value (a failure rejects with the failure value).
std::string render_bindings(const TypeRegistry& registry, const std::vector<CommandSignature>& commands,
                            const ExportSettings& settings);

}  // namespace declare
