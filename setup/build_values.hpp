#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

// What the build fixes in the program: the subscription slot, the expected
// digests, the installer package and the waits. A test build of the program
// names the loopback subscription server and waits less.
namespace setup {

struct BuildValues {
  // 4096 bytes: the URL, then NUL bytes to the end of the block.
  std::span<const char> subscription_slot;
  std::string_view package_digest;
  std::string_view client_digest;
  std::string_view core_digest;
  std::chrono::milliseconds handover_wait;
  std::chrono::milliseconds handover_step;
  std::chrono::milliseconds connect_limit;
  std::chrono::milliseconds core_test_limit;
  std::chrono::milliseconds window_wait;
};

const BuildValues& build_values();

// The client's installer package, carried whole.
std::span<const std::uint8_t> installer_package();

}  // namespace setup
