#include "runtime_bundle/bundle_errors.hpp"

#include <fmt/format.h>

#include "brookwend/text.hpp"

namespace runtime_bundle {

std::string debug_quoted(std::string_view text) {
  std::string out;
  brookwend::append_debug_quoted(out, text);
  return out;
}

namespace detail {

Error bundle_error(RuntimeBundleErrorKind kind, std::string message) {
  return Error(std::move(message)).with(RuntimeBundleError{kind});
}

Error io_error(const std::error_code& code) {
  return Error::from_os(code.value(), code.message()).with(RuntimeBundleError{RuntimeBundleErrorKind::Io});
}

Error path_error(RuntimeBundleErrorKind kind, std::string_view format_before, const std::filesystem::path& path) {
  return bundle_error(kind, fmt::format("{}{}", format_before, debug_quoted(path_text(path))));
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::string key_diagnostic(const yaml::YamlValue& key) {
  const yaml::YamlValue& value = untag(key);
  switch (value.kind()) {
    case yaml::Kind::kString:
      return fmt::format("String({})", debug_quoted(value.as_str()));
    case yaml::Kind::kBool:
      return fmt::format("Bool({})", value.as_bool());
    case yaml::Kind::kInt:
      return fmt::format("Number({})", *value.to_i64());
    case yaml::Kind::kUInt:
      return fmt::format("Number({})", *value.to_u64());
    case yaml::Kind::kFloat:
      return fmt::format("Number({})", value.as_float());
    case yaml::Kind::kNull:
      return "Null";
    default:
      return std::string(yaml::kind_name(value.kind()));
  }
}

const yaml::YamlValue& untag(const yaml::YamlValue& value) {
  const yaml::YamlValue* current = &value;
  while (current->is_tagged()) current = &current->as_tagged().value;
  return *current;
}

yaml::YamlValue& untag(yaml::YamlValue& value) {
  yaml::YamlValue* current = &value;
  while (current->is_tagged()) current = &current->as_tagged().value;
  return *current;
}

std::optional<std::string_view> string_field(const yaml::YamlValue& mapping, std::string_view key) {
  const yaml::YamlValue& inner = untag(mapping);
  const yaml::YamlValue* field = inner.get(key);
  if (field == nullptr) return std::nullopt;
  return untag(*field).if_string();
}

}  // namespace detail
}  // namespace runtime_bundle
