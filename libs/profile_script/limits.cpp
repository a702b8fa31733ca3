/*
 * Words limits for messages, using the larger unit only when it divides exactly: 2000 ms gives
 * "2s", 1500 ms stays "1500ms".
 */
#include "profile_script/limits.hpp"

#include <fmt/format.h>

namespace profile_script {

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

std::string memory_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace profile_script
