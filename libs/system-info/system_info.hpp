#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "record/record.hpp"

// The facts the system-information plugin collects once at start-up and
// keeps for the life of the process, read by the front end's commands and
// by the run state (the administrator flag).
//
//   sysinfo::PlatformState state(sysinfo::Platform{...});
//   state.system_info();                       // {"system_name", "system_version"}
//   state.diagnostic_text("Sidecar");          // seven lines for the clipboard
namespace sysinfo {

// A fact the system does not give.
inline constexpr std::string_view kNull = "Null";
std::string or_null(std::optional<std::string> fact);

struct Platform {
  std::string system_name;
  std::string system_version;
  std::string system_kernel_version;
  std::string system_arch;
  std::string app_version;
  std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
  bool is_admin = false;
};

// The answer of get_system_info: exactly these two keys.
struct SystemInfo {
  std::string system_name;
  std::string system_version;
  static const record::Table<SystemInfo>& record_table();
  bool operator==(const SystemInfo&) const = default;
};

// The plugin's managed state: written once when built, then only read.
class PlatformState {
 public:
  explicit PlatformState(Platform platform) : platform_(std::move(platform)) {}

  SystemInfo system_info() const;
  // Whole milliseconds since start-up on the monotonic clock.
  std::uint64_t uptime_ms() const;
  bool is_admin() const;
  // Seven "Label: value" lines joined by line feeds, none after the last.
  // The running mode is the core's at the time of asking: a value kept from
  // start-up would always read "NotRunning".
  std::string diagnostic_text(std::string_view running_mode) const;

 private:
  mutable std::shared_mutex lock_;
  Platform platform_;
};

}  // namespace sysinfo
