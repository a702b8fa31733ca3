#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace app_context::testing {

// An update key made for one test run: the Base64 of its minisign
// public-key file, and the parts that file holds.
struct UpdateKeyPair {
  std::string pubkey;
  std::string key_file;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

UpdateKeyPair make_update_key_pair();

}  // namespace app_context::testing
