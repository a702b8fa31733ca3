#include "platform/pipe_name.hpp"

#include <sys/un.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace {

// Windows limits a pipe name to 256 characters.
constexpr std::size_t kMaxPipeNameLength = 256;
// Socket paths must fit sockaddr_un; the longest name kept as is leaves room
// for the runtime folder. Longer names keep a readable head and a hash.
constexpr std::size_t kMaxEndpointName = 40;
constexpr std::size_t kKeptHead = 23;
constexpr std::size_t kHashHexDigits = 16;

Error invalid_name(std::string_view name) {
  return Error(fmt::format("invalid pipe name {}", name)).with(SystemError{kErrorInvalidName});
}

// ASCII only, whatever the process locale: both ends must map alike.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool has_pipe_prefix(std::string_view name) {
  if (name.size() < kPipePrefix.size()) return false;
  return std::equal(kPipePrefix.begin(), kPipePrefix.end(), name.begin(),
                    [](char a, char b) { return a == ascii_lower(b); });
}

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
  if (!has_pipe_prefix(pipe_name)) return invalid_name(pipe_name);
  std::string_view rest = pipe_name.substr(kPipePrefix.size());
  if (rest.empty() || rest.size() > kMaxPipeNameLength || rest.front() == '.' ||
      !std::all_of(rest.begin(), rest.end(), is_name_char)) {
    return invalid_name(pipe_name);
  }
  std::string lowered(rest);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);

  QN_TRY(auto dir, runtime_dir());
  std::filesystem::path path = dir / endpoint_name(std::move(lowered));
  if (path.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return Error(fmt::format("the endpoint path of pipe {} is too long: {}", pipe_name, path.string()))
        .with(SystemError{kErrorFilenameExcedRange});
  }
  return path;
}

}  // namespace platform
