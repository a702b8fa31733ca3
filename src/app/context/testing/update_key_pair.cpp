/*
 * Makes a fresh minisign-style public key for tests and wraps it in the same layers a configured
 * update key has: raw bytes, a two-line text file, then Base64 of that whole file.
 */
#include "app/context/testing/update_key_pair.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "utils/base64.hpp"

namespace app_context::testing {

UpdateKeyPair make_update_key_pair() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  UpdateKeyPair pair;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_keypair(pair.public_key.data(), secret.data());
  sodium_memzero(secret.data(), secret.size());
  randombytes_buf(pair.key_id.data(), pair.key_id.size());
  // The key line holds the two-byte algorithm tag, the key id and the public key in that order: 2
  // + 8 + 32 = 42 bytes.
  std::vector<std::uint8_t> line{'E', 'd'};
  line.insert(line.end(), pair.key_id.begin(), pair.key_id.end());
  line.insert(line.end(), pair.public_key.begin(), pair.public_key.end());
  std::string id_hex;
  // The id is printed from its last byte to its first, as a little-endian number.
  for (auto byte = pair.key_id.rbegin(); byte != pair.key_id.rend(); ++byte) id_hex += fmt::format("{:02X}", *byte);
  pair.key_file = "untrusted comment: minisign public key " + id_hex + "\n" + base64::encode(line) + "\n";
  pair.pubkey =
      base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(pair.key_file.data()), pair.key_file.size()));
  return pair;
}

}  // namespace app_context::testing
