#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace app_context {

// A minisign public key as the update key carries it.
struct MinisignPublicKey {
  std::string untrusted_comment;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Decodes the update key: Base64 of a two-line minisign public-key file,
// an untrusted-comment line and the Base64 key line, each ended by "\n".
Result<MinisignPublicKey> decode_update_key(std::string_view pubkey);

}  // namespace app_context
