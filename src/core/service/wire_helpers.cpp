/*
 * Makes session tokens, decodes hexadecimal payloads and builds a shell command for a Unix data
 * folder, each from its arguments or fresh random bytes, with no shared state.
 */
#include "core/service/wire_helpers.hpp"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace service {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> generate_session_token() {
  std::array<std::uint8_t, 32> bytes{};
  // Without this check, a token of 64 zeros could go out as if it were random.
  if (!platform::fill_random(bytes).ok()) return Error("failed to generate service owner session");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (std::uint8_t byte : bytes) {
    // High half first, so 0xA7 gives "a7".
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0f];
  }
  return token;
}

Result<std::vector<std::uint8_t>> decode_hex_chunk(std::string_view text) {
  if (text.size() % 2 != 0) return Error("hex payload has an odd length");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hex_digit(text[i]);
    int low = hex_digit(text[i + 1]);
    // hex_digit gives -1 for other characters, so one bad digit rejects the whole chunk.
    if (high < 0 || low < 0) return Error("hex payload is malformed");
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::string> owner_repair_command(const tarnwell_service_ipc::OwnerCredentials& credentials) {
  const auto* unix_owner = std::get_if<tarnwell_service_ipc::UnixOwner>(&credentials.identity.value);
  if (unix_owner == nullptr) return std::nullopt;
  std::string quoted;
  for (char c : credentials.app_data_dir) {
    if (c == '\'') {
      // Inside single quotes a shell takes no escapes, so the quoting is closed, an escaped quote
      // added and the quoting opened again: it's becomes it'\''s.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return fmt::format("sudo chown -R {}:{} '{}'", unix_owner->uid, unix_owner->gid, quoted);
}

}  // namespace service
