#include "system-info/system_info.hpp"

#include <fmt/format.h>

namespace sysinfo {

std::string or_null(std::optional<std::string> fact) {
  if (!fact || fact->empty()) return std::string(kNull);
  return std::move(*fact);
}

const record::Table<SystemInfo>& SystemInfo::record_table() {
  using T = SystemInfo;
  using record::field;
  static const record::Table<T> table{
      {.name = "SystemInfo", .module_path = "tarnwell_sysinfo"},
      {field<&T::system_name>("system_name"), field<&T::system_version>("system_version")}};
  return table;
}

SystemInfo PlatformState::system_info() const {
  std::shared_lock guard(lock_);
  return SystemInfo{platform_.system_name, platform_.system_version};
}

std::uint64_t PlatformState::uptime_ms() const {
  std::shared_lock guard(lock_);
  auto elapsed = std::chrono::steady_clock::now() - platform_.started_at;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool PlatformState::is_admin() const {
  std::shared_lock guard(lock_);
  return platform_.is_admin;
}

std::string PlatformState::diagnostic_text(std::string_view running_mode) const {
  std::shared_lock guard(lock_);
  return fmt::format(
      "System Name: {}\nSystem Version: {}\nSystem kernel Version: {}\nSystem Arch: {}\nKestrin Version: {}\n"
      "Running Mode: {}\nIs Admin: {}",
      platform_.system_name, platform_.system_version, platform_.system_kernel_version, platform_.system_arch,
      platform_.app_version, running_mode, platform_.is_admin);
}

}  // namespace sysinfo
