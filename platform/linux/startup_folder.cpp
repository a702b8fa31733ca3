#include "platform/startup_folder.hpp"

#include "platform/linux/config_home.hpp"

namespace platform {

Result<std::filesystem::path> startup_folder() {
  QN_TRY(auto config, linux_impl::config_home());
  return config / "autostart";
}

}  // namespace platform
