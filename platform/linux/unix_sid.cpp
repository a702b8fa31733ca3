#include "platform/linux/unix_sid.hpp"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

namespace platform::linux_impl {
namespace {

// The Unix-user authority (22) with its user sub-authority (1), the mapping
// that file servers use for Unix accounts.
constexpr std::string_view kUnixUserSidPrefix = "S-1-22-1-";

}  // namespace

std::string unix_user_sid(uid_t uid) { return fmt::format("{}{}", kUnixUserSidPrefix, uid); }

std::optional<uid_t> uid_from_sid(std::string_view sid) {
  if (!sid.starts_with(kUnixUserSidPrefix)) return std::nullopt;
  std::string_view digits = sid.substr(kUnixUserSidPrefix.size());
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint32_t uid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<uid_t>(uid);
}

}  // namespace platform::linux_impl
