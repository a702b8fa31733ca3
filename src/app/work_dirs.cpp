#include <fmt/format.h>
#include <fmt/std.h>

#include <system_error>

#include "app/data_dir.hpp"
#include "logging/log.hpp"
#include "platform/private_fs.hpp"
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

// The system's own text of a failure, without the code we add to it.
std::string system_text(const Error& error) {
  if (auto code = error.os_code()) return std::generic_category().message(*code);
  return error.root_message();
}

// A home made by an earlier version may be open to other accounts; one of
// this user's that is a plain folder is closed to them. A linked or foreign
// home is left alone (the ownership repair deals with the latter).
runtime::Task<void> make_existing_home_private(std::filesystem::path home) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(home, ignored))) co_return;
  auto tighten = [home] { return platform::ensure_private_directory(home); };
  Status tightened = co_await runtime::spawn_blocking(std::move(tighten));
  if (!tightened.ok()) {
    QN_LOG_WARN(LogCategory::Setup, "the data home stays as it is: {:#}", tightened.error());
  }
}

}  // namespace

runtime::Task<Status> ensure_work_dirs() {
  QN_CO_TRY(std::vector<WorkDir> dirs, work_dirs());
  co_await make_existing_home_private(dirs.front().path);
  for (const WorkDir& dir : dirs) {
    std::error_code ignored;
    if (std::filesystem::exists(dir.path, ignored)) continue;
    auto create = [path = dir.path] { return dirs::create_private_dirs(path); };
    Status created = co_await runtime::spawn_blocking(std::move(create));
    if (!created.ok()) {
      co_return Error(fmt::format("Failed to create {} directory {}: {}", dir.name, dir.path.string(),
                                  system_text(created.error())));
    }
    QN_LOG_INFO(LogCategory::Setup, "Created {} directory: {}", dir.name, dir.path.string());
  }
  co_return Status{};
}

}  // namespace init
