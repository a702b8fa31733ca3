#include "mihomo-control/models/declaration.hpp"

#include <fmt/format.h>

namespace mihomo {

std::string render_doc_comment(const std::vector<std::string_view>& lines) {
  if (lines.empty()) return {};
  if (lines.size() == 1 && lines.front().find('\n') != std::string_view::npos) {
    return fmt::format("/**{}*/\n", lines.front());
  }
  std::string out = "/**\n";
  for (std::string_view line : lines) {
    out += " *";
    out += line;
    out += '\n';
  }
  out += " */\n";
  return out;
}

std::string map_type_text(std::string_view value, const ExportSettings& settings) {
  std::string out = settings.optional_map_values ? "{ [key in string]?: " : "{ [key in string]: ";
  out += value;
  out += " }";
  return out;
}

namespace {

std::string json_value_union(const ExportSettings& settings) {
  return fmt::format("number | string | boolean | Array<JsonValue> | {} | null",
                     map_type_text("JsonValue", settings));
}

}  // namespace

std::string catch_all_text(const ExportSettings& settings) {
  return fmt::format("({})", map_type_text(json_value_union(settings), settings));
}

std::string json_value_declaration(const ExportSettings& settings) {
  return fmt::format("type JsonValue = {};", json_value_union(settings));
}

}  // namespace mihomo
