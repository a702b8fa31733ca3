#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "startup/init.hpp"
#include "utils/dirs.hpp"

namespace init {
namespace fs = std::filesystem;
using logging::LogCategory;

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::init";

// The snapshot files of one folder, in listing order.
Result<std::vector<fs::path>> snapshot_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return Error::from_os(ec.value(), ec.message())
        .context(fmt::format("failed to read log snapshot directory {}", folder.string()));
  }
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".log") out.push_back(it->path());
  }
  if (ec) {
    return Error::from_os(ec.value(), ec.message())
        .context(fmt::format("failed to read next entry in log snapshot directory {}", folder.string()));
  }
  return out;
}

}  // namespace

runtime::Task<Status> delete_snapshot_logs(fs::path logs_dir) {
  const std::array<fs::path, 3> folders{logs_dir / "temp", logs_dir / "service" / "temp",
                                        logs_dir / "sidecar" / "temp"};
  for (const auto& folder : folders) {
    std::error_code ec;
    auto status = fs::status(folder, ec);
    if (ec || !fs::exists(status)) continue;
    auto list = [folder] { return snapshot_files(folder); };
    QN_CO_TRY(auto files, co_await runtime::spawn_blocking(std::move(list)));
    for (auto& file : files) {
      // A snapshot still open in a viewer stays until the next start.
      auto removing = dirs::remove_file_if_exists(file);
      (void)co_await std::move(removing);
      QN_LOG_DEBUG(LogCategory::Setup, "delete snapshot log file: {}", file.string());
    }
  }
  co_return Status{};
}

}  // namespace init
