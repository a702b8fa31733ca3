#include "platform/common/pipe_name_rule.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/pipe_name.hpp"
#include "platform/system_error.hpp"

namespace platform::common {
namespace {

// Windows limits a pipe name to 256 characters.
constexpr std::size_t kMaxPipeNameLength = 256;

Error invalid_name(std::string_view name) {
  return Error(fmt::format("invalid pipe name {}", name)).with(SystemError{kErrorInvalidName});
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool has_pipe_prefix(std::string_view name) {
  if (name.size() < kPipePrefix.size()) return false;
  return std::equal(kPipePrefix.begin(), kPipePrefix.end(), name.begin(),
                    [](char a, char b) { return a == ascii_lower(b); });
}

}  // namespace

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Result<std::string_view> pipe_name_rest(std::string_view pipe_name) {
  if (!has_pipe_prefix(pipe_name)) return invalid_name(pipe_name);
  std::string_view rest = pipe_name.substr(kPipePrefix.size());
  if (rest.empty() || rest.size() > kMaxPipeNameLength || rest.front() == '.' ||
      !std::all_of(rest.begin(), rest.end(), is_name_char)) {
    return invalid_name(pipe_name);
  }
  return rest;
}

}  // namespace platform::common
