#include "platform/trusted_roots.hpp"

#include <system_error>

#include "platform/known_folders.hpp"

namespace platform {

std::optional<std::filesystem::path> trusted_roots_file() {
  auto root = platform_root();
  if (!root.ok()) return std::nullopt;
  std::filesystem::path file = *root / "certificates" / "roots.pem";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

}  // namespace platform
