#include "platform/linux/test_hooks.hpp"

#include <system_error>

#include "platform/known_folders.hpp"

namespace platform::linux_impl {

bool test_hook_set(std::string_view name) {
  auto root = platform_root();
  if (!root.ok()) return false;
  std::error_code ec;
  return std::filesystem::exists(*root / "hooks" / name, ec);
}

}  // namespace platform::linux_impl
