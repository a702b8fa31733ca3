#include "platform/known_folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/config_home.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/passwd_entry.hpp"
#include "platform/private_fs.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

// A folder named by an environment variable. As the XDG rules say, an unset,
// empty or relative value is ignored.
std::optional<fs::path> env_dir(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

Result<fs::path> home_dir() {
  if (auto home = env_dir("HOME")) return *home;
  QN_TRY(auto entry, linux_impl::passwd_entry(geteuid()));
  if (entry.home.empty() || !fs::path(entry.home).is_absolute()) {
    return Error("the process user has no home directory");
  }
  return fs::path(entry.home);
}

Result<fs::path> xdg_dir(const char* variable, const fs::path& below_home) {
  if (auto dir = env_dir(variable)) return *dir;
  QN_TRY(auto home, home_dir().context(fmt::format("failed to resolve {}", variable)));
  return home / below_home;
}

}  // namespace

Result<fs::path> linux_impl::config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> roaming_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> app_data_home() {
  QN_TRY(auto roaming, roaming_app_data_dir());
  return roaming / kAppIdentifier;
}

Result<fs::path> temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return linux_impl::os_error(ec.value(), "failed to find the temporary directory");
  return dir;
}

Result<fs::path> runtime_dir() {
  fs::path dir;
  if (auto base = env_dir("XDG_RUNTIME_DIR")) {
    dir = *base / kAppIdentifier;
  } else {
    // The temporary folder is shared by every user: the uid keeps the names
    // apart and the ownership check refuses a folder someone else put there.
    QN_TRY(auto tmp, temp_dir());
    dir = tmp / fmt::format("{}-{}", kAppIdentifier, geteuid());
  }
  QN_CHECK(ensure_private_directory(dir).context("failed to prepare the runtime directory"));
  return dir;
}

Result<fs::path> platform_root() {
  if (auto root = env_dir("QUENOR_PLATFORM_ROOT")) return *root;
  QN_TRY(auto state, xdg_dir("XDG_STATE_HOME", ".local/state"));
  return state / "quenor-platform";
}

Result<fs::path> current_exe_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return linux_impl::os_error(ec.value(), "failed to locate the current executable");
  return exe;
}

Result<fs::path> current_exe_dir() {
  QN_TRY(auto exe, current_exe_path());
  return exe.parent_path();
}

}  // namespace platform
