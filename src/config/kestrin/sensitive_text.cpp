#include "config/kestrin/sensitive_text.hpp"

namespace encrypt {
namespace {

std::optional<std::string> to_string(const std::optional<TriStr>& value) {
  if (!value) return std::nullopt;
  return value->str();
}

std::optional<TriStr> to_tristr(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  return TriStr(std::move(*value));
}

}  // namespace

Result<std::optional<TriStr>> read_sensitive_field(std::optional<TriStr> stored) {
  QN_TRY(auto plain, deserialize_encrypted(to_string(stored)));
  return to_tristr(std::move(plain));
}

Result<std::optional<TriStr>> write_sensitive_field(const std::optional<TriStr>& value) {
  QN_TRY(auto stored, serialize_encrypted(to_string(value)));
  return to_tristr(std::move(stored));
}

}  // namespace encrypt
