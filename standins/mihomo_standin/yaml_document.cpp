/*
 * Parses YAML text, applies merge keys, and gives failures of either step the same "yaml: "
 * prefix.
 */
#include "mihomo_standin/yaml_document.hpp"

#include <fmt/format.h>

#include "yaml/merge.hpp"
#include "yaml/reader.hpp"

namespace standin {

Result<yaml::YamlValue> read_document(std::string_view text) {
  auto value = yaml::parse(text);
  if (value.ok()) {
    // Profiles share group settings through anchors and "<<" merge keys.
    auto merged = yaml::apply_merge(*value);
    // The merge result is read only for its error; the value handed to it is what the caller gets.
    if (!merged.ok()) return Error(fmt::format("yaml: {}", merged.error().message()));
    return std::move(value).value();
  }
  // Only a ReadError carries a line number.
  const yaml::ReadError* detail = value.error().find<yaml::ReadError>();
  if (!detail) return Error(fmt::format("yaml: {}", value.error().message()));
  return Error(fmt::format("yaml: line {}: {}", detail->mark.line, detail->message));
}

}  // namespace standin
