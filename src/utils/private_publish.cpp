#include "utils/private_publish.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "utils/hex.hpp"

namespace help {

Result<bool> publish_private_file(const std::filesystem::path& path, const std::function<Status(platform::File&)>& fill,
                                  std::optional<std::string_view> create_context) {
  auto creating = [&create_context](Error error) {
    return create_context ? std::move(error).context(std::string(*create_context)) : std::move(error);
  };
  std::array<std::uint8_t, 8> tag{};
  if (Status named = platform::fill_random(tag); !named.ok()) return creating(std::move(named).error());
  std::filesystem::path temp = path;
  temp += fmt::format(".{}.tmp", to_hex(tag));
  Status filled;
  {
    Result<platform::File> file = platform::create_private_file(temp);
    if (!file.ok()) return creating(std::move(file).error());
    filled = fill(*file);
  }
  std::error_code linked;
  if (filled.ok()) std::filesystem::create_hard_link(temp, path, linked);
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  if (!filled.ok()) return std::move(filled).error();
  if (linked == std::errc::file_exists) return false;
  if (linked) return creating(Error::from_os(linked.value(), fmt::format("failed to create {}", path.string())));
  return true;
}

}  // namespace help
