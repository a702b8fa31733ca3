#include "platform/pipe_name.hpp"

#include <sys/un.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/common/pipe_name_rule.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace {

// Socket paths must fit sockaddr_un; the longest name kept as is leaves room
// for the runtime folder. Longer names keep a readable head and a hash.
constexpr std::size_t kMaxEndpointName = 40;
constexpr std::size_t kKeptHead = 23;
constexpr std::size_t kHashHexDigits = 16;

std::string sha256_hex_head(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size && hex.size() < kHashHexDigits; ++i) {
    hex += fmt::format("{:02x}", digest[i]);
  }
  return hex;
}

// '~' cannot appear in a valid name, so a shortened name never equals a kept one.
std::string endpoint_name(std::string lowered) {
  if (lowered.size() <= kMaxEndpointName) return lowered;
  return fmt::format("{}~{}", lowered.substr(0, kKeptHead), sha256_hex_head(lowered));
}

}  // namespace

Result<std::filesystem::path> pipe_path(std::string_view pipe_name) {
  QN_TRY(std::string_view rest, common::pipe_name_rest(pipe_name));
  std::string lowered(rest);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), common::ascii_lower);

  QN_TRY(auto dir, runtime_dir());
  std::filesystem::path path = dir / endpoint_name(std::move(lowered));
  if (path.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Error(fmt::format("the endpoint path of pipe {} is too long: {}", pipe_name, path.string()))
        .with(SystemError{kErrorFilenameExcedRange});
  }
  return path;
}

}  // namespace platform
