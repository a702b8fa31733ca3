#include "mihomo/yaml_document.hpp"

#include <fmt/format.h>

#include "yaml/reader.hpp"

namespace standin {

Result<yaml::YamlValue> read_document(std::string_view text) {
  auto value = yaml::parse(text);
  if (value.ok()) return std::move(value).value();
  const yaml::ReadError* detail = value.error().find<yaml::ReadError>();
  if (!detail) return Error(fmt::format("yaml: {}", value.error().message()));
  return Error(fmt::format("yaml: line {}: {}", detail->mark.line, detail->message));
}

}  // namespace standin
