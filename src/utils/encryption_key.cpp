// The key file of the encrypted settings fields.
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "utils/dirs.hpp"
#include "utils/hex.hpp"
#include "utils/read_file.hpp"

namespace dirs {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kKeySize = 32;

Result<std::vector<std::uint8_t>> read_key(const fs::path& path) {
  QN_TRY(auto bytes, help::read_file(path).context("Failed to read encryption key"));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Status write_private(const fs::path& path, std::span<const std::uint8_t> bytes) {
  QN_TRY(auto file, platform::create_private_file(path));
  QN_CHECK(file.write_all(bytes));
  return file.sync();
}

// Writes the key under a private temporary name and links it into place: the
// link fails when a key exists, so a key is never replaced and nobody ever
// reads a half-written one.
Result<bool> publish_key(const fs::path& path, std::span<const std::uint8_t> key) {
  std::array<std::uint8_t, 8> tag{};
  QN_CHECK(platform::fill_random(tag));
  fs::path temp = path;
  temp += fmt::format(".{}.tmp", help::to_hex(tag));
  Status written = write_private(temp, key);
  std::error_code ec;
  if (written.ok()) fs::create_hard_link(temp, path, ec);
  std::error_code ignored;
  fs::remove(temp, ignored);
  if (!written.ok()) return std::move(written).error();
  if (ec == std::errc::file_exists) return false;
  if (ec) return Error::from_os(ec.value(), fmt::format("failed to create {}", path.string()));
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> get_encryption_key() {
  QN_TRY(auto home, app_home_dir());
  fs::path path = home / ".encryption_key";
  std::error_code ec;
  auto status = fs::status(path, ec);
  // A key whose presence cannot be told must not be replaced by a new one.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Error::from_os(ec.value(), fmt::format("failed to inspect {}", path.string()))
        .context("Failed to read encryption key");
  }
  if (fs::exists(status)) return read_key(path);

  std::vector<std::uint8_t> key(kKeySize);
  QN_CHECK(platform::fill_random(key));
  fs::create_directories(home, ec);
  if (ec) {
    return Error::from_os(ec.value(), fmt::format("failed to create {}", home.string()))
        .context("Failed to create key directory");
  }
  QN_TRY(bool created, publish_key(path, key).context("Failed to save encryption key"));
  if (!created) return read_key(path);
  return key;
}

}  // namespace dirs
