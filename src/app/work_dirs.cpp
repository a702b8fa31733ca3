#include <fmt/format.h>
#include <fmt/std.h>

#include "app/data_dir.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace init {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::init";

struct WorkDir {
  std::string_view name;
  std::filesystem::path path;
};

Result<std::vector<WorkDir>> work_dirs() {
  QN_TRY(auto home, dirs::app_home_dir());
  QN_TRY(auto profiles, dirs::app_profiles_dir());
  QN_TRY(auto logs, dirs::app_logs_dir());
  QN_TRY(auto service_logs, dirs::service_log_dir());
  return std::vector<WorkDir>{
      {"app_home", home}, {"app_profiles", profiles}, {"app_logs", logs}, {"service_logs", service_logs}};
}

}  // namespace

runtime::Task<Status> ensure_work_dirs() {
  QN_CO_TRY(std::vector<WorkDir> dirs, work_dirs());
  for (const WorkDir& dir : dirs) {
    std::error_code ignored;
    if (std::filesystem::exists(dir.path, ignored)) continue;
    auto create = [path = dir.path] {
      std::error_code code;
      std::filesystem::create_directories(path, code);
      return code;
    };
    std::error_code failure = co_await runtime::spawn_blocking(std::move(create));
    if (failure) {
      co_return Error(
          fmt::format("Failed to create {} directory {}: {}", dir.name, dir.path.string(), failure.message()));
    }
    QN_LOG_INFO(LogCategory::Setup, "Created {} directory: {}", dir.name, dir.path.string());
  }
  co_return Status{};
}

}  // namespace init
