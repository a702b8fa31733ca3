/*
 * Removes leftover temporary files from the app home and then the profiles folder, one after the
 * other, on a blocking thread.
 */
#include "app/data_dir.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"
#include "utils/stale_temp_files.hpp"

namespace init {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::init";

}  // namespace

runtime::Task<void> sweep_stale_temp_files() {
  for (auto folder : {dirs::app_home_dir, dirs::app_profiles_dir}) {
    Result<std::filesystem::path> dir = folder();
    // A folder that cannot be resolved ends the whole sweep, whereas a failed removal is only
    // logged and the next folder still gets its turn.
    if (!dir.ok()) co_return;
    auto sweep = [dir = *dir] { return help::remove_stale_temp_files(dir); };
    Result<std::vector<std::filesystem::path>> swept = co_await runtime::spawn_blocking(std::move(sweep));
    if (!swept.ok()) QN_LOG_WARN(LogCategory::Setup, "stale temporary files stay: {:#}", swept.error());
  }
}

}  // namespace init
