/*
 * Converts between the settings' TriStr values and the strings the encryption functions take, and
 * passes their errors on. SensitiveText calls these functions for each WebDAV field it reads or
 * writes as YAML.
 */
#include "config/kestrin/sensitive_text.hpp"

#include "logging/log.hpp"

namespace encrypt {
namespace {

constexpr std::string_view kLogModule = "app_lib::config::kestrin";

// Unset stays unset in both conversions and never turns into an empty string.
std::optional<std::string> to_string(const std::optional<TriStr>& value) {
  if (!value) return std::nullopt;
  return value->str();
}

std::optional<TriStr> to_tristr(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  return TriStr(std::move(*value));
}

}  // namespace

// Decryption errors return to the caller, which decides: JSON reading fails, YAML reading drops
// the field.
Result<std::optional<TriStr>> read_sensitive_field(std::optional<TriStr> stored) {
  QN_TRY(auto plain, deserialize_encrypted(to_string(stored)));
  return to_tristr(std::move(plain));
}

void warn_undecryptable_field(const std::string& field, const Error& error) {
  QN_LOG_WARN(logging::LogCategory::Config, "dropped the settings field {}: it does not decrypt: {:#}", field, error);
}

Result<std::optional<TriStr>> write_sensitive_field(const std::optional<TriStr>& value) {
  QN_TRY(auto stored, serialize_encrypted(to_string(value)));
  return to_tristr(std::move(stored));
}

}  // namespace encrypt
