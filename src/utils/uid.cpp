#include "utils/uid.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace help {
namespace {

constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kLength = 11;
// The largest multiple of 62 below 256: bytes from there up are drawn again,
// so every character is equally likely.
constexpr std::uint8_t kUnbiasedLimit = 248;

}  // namespace

std::string get_uid(std::string_view prefix) {
  std::string uid(prefix);
  std::array<std::uint8_t, 32> pool{};
  std::size_t used = pool.size();
  while (uid.size() < prefix.size() + kLength) {
    if (used == pool.size()) {
      // The OS random source failing leaves nothing to build identifiers from.
      if (auto filled = platform::fill_random(pool); !filled.ok()) {
        fmt::print(stderr, "fatal: {:#}\n", filled.error());
        std::abort();
      }
      used = 0;
    }
    std::uint8_t byte = pool[used++];
    if (byte < kUnbiasedLimit) uid.push_back(kAlphabet[byte % kAlphabet.size()]);
  }
  return uid;
}

}  // namespace help
