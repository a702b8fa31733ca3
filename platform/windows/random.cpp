/*
 * Fills a buffer with random bytes from the system's generator, chunk by chunk, and stops at the
 * first failure. An empty buffer succeeds without a call.
 */
#include "platform/random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/windows/win_error.hpp"

namespace platform {

Status fill_random(std::span<std::uint8_t> out) {
  // The system's preferred generator takes at most a ULONG per call.
  constexpr std::size_t kMaxChunk = 0x10000000;
  while (!out.empty()) {
    // A request of 600 MiB takes three calls, for 256, 256 and 88 MiB.
    std::size_t chunk = std::min(out.size(), kMaxChunk);
    NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return windows_impl::win_error(
          static_cast<std::uint32_t>(status),
          fmt::format("the system random source failed (status {:#x})", static_cast<std::uint32_t>(status)));
    }
    out = out.subspan(chunk);
  }
  return {};
}

}  // namespace platform
