// The key file of the encrypted settings fields.
#include <system_error>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/random.hpp"
#include "utils/dirs.hpp"
#include "utils/private_publish.hpp"
#include "utils/read_file.hpp"

namespace dirs {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kKeySize = 32;

Result<std::vector<std::uint8_t>> read_key(const fs::path& path) {
  QN_TRY(auto bytes, help::read_file(path).context("Failed to read encryption key"));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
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
  QN_CHECK(create_private_dirs(home).context("Failed to create key directory"));
  // Published whole, so a key is never replaced and nobody reads half of one.
  auto write_key = [&key](platform::File& file) -> Status {
    QN_CHECK(file.write_all(key));
    return file.sync();
  };
  QN_TRY(bool created, help::publish_private_file(path, write_key).context("Failed to save encryption key"));
  if (!created) return read_key(path);
  return key;
}

}  // namespace dirs
