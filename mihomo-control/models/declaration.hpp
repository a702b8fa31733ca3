#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mihomo {

// Settings of an export run that shape the declaration texts.
struct ExportSettings {
  std::string large_integer_type = "bigint";  // type text of every 64-bit integer
  bool optional_map_values = false;           // "{ [key in string]?: V }"
  std::string export_folder = "./bindings";
};

// The front end's TypeScript declaration of one record or enumeration of the
// core API. Implementations hold no state beyond the type's fixed texts.
class TypeDeclaration {
 public:
  virtual ~TypeDeclaration() = default;

  virtual std::string identifier() const = 0;
  virtual std::string reference_name() const { return identifier(); }
  // Relative to the export folder, such as "MihomoVersion.ts".
  virtual std::string output_file() const { return identifier() + ".ts"; }
  virtual std::string doc_comment() const = 0;
  virtual std::string body(const ExportSettings& settings) const = 0;
  // The body as another record flattening this type into itself sees it.
  virtual std::string flattened_body(const ExportSettings& settings) const = 0;
  // The declared types this declaration refers to, in order of first use.
  virtual std::vector<std::string> dependencies() const = 0;

  std::string concrete_declaration(const ExportSettings& settings) const {
    return fmt::format("type {} = {};", identifier(), body(settings));
  }
  // No type here has parameters, so this is the concrete declaration.
  std::string declaration(const ExportSettings& settings) const {
    return concrete_declaration(settings);
  }
};

// The documentation block of a type's documentation lines (each with its
// leading space), or nothing when there are none.
std::string render_doc_comment(const std::vector<std::string_view>& lines);

// "type JsonValue = ...;", which every record keeping unknown members refers to.
std::string json_value_declaration(const ExportSettings& settings);
// Where the JsonValue declaration lives, relative to the export folder.
inline constexpr std::string_view kJsonValueFile = "json/JsonValue.ts";

// The type text of a map from text keys to values of `value`.
std::string map_type_text(std::string_view value, const ExportSettings& settings);
// The flattened catch-all map of unknown members, in parentheses.
std::string catch_all_text(const ExportSettings& settings);

}  // namespace mihomo
