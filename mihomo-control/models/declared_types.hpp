#pragma once

#include <memory>
#include <string>
#include <vector>

#include "declare/registry.hpp"
#include "declare/typescript.hpp"
#include "error/result.hpp"

namespace mihomo {

// Every declared type of the core API, in export order, with the registry
// their shapes live in. A development facility: the running client never
// builds it.
class DeclaredTypes {
 public:
  DeclaredTypes();

  const std::vector<declare::TypeDeclaration>& types() const { return types_; }
  // The declarations type `index` refers to, in order of first use.
  std::vector<std::string> dependencies(std::size_t index) const;
  // "type JsonValue = ...;", shared by every record keeping unknown members.
  std::string json_value_declaration(const declare::ExportSettings& settings) const;

 private:
  std::unique_ptr<declare::TypeRegistry> registry_;
  std::vector<declare::TypeId> ids_;
  std::vector<declare::TypeDeclaration> types_;
};

// Where the JsonValue declaration lives, relative to the export folder.
inline constexpr std::string_view kJsonValueFile = "json/JsonValue.ts";

// Writes one file per declared type into settings.export_folder, plus the
// JsonValue declaration they share.
Status export_declarations(const declare::ExportSettings& settings);

}  // namespace mihomo
