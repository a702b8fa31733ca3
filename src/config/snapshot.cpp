#include "config/snapshot.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "utils/read_file.hpp"

namespace snapshot {
namespace fs = std::filesystem;
namespace {

Result<std::vector<fs::path>> snapshot_paths() {
  QN_TRY(auto home, dirs::app_home_dir());
  QN_TRY(auto clash, dirs::clash_path());
  QN_TRY(auto kestrin, dirs::kestrin_path());
  return std::vector<fs::path>{home / "tarnwell.yaml", std::move(clash), std::move(kestrin)};
}

Result<std::vector<ConfigSnapshot>> capture_files(const std::vector<fs::path>& paths) {
  std::vector<ConfigSnapshot> snapshots;
  for (const auto& path : paths) {
    auto content = help::read_file(path);
    if (content.ok()) {
      snapshots.push_back({path, std::move(*content)});
      continue;
    }
    if (platform::system_error_code(content.error()) == platform::kErrorFileNotFound) {
      snapshots.push_back({path, std::nullopt});
      continue;
    }
    return std::move(content).error().context(fmt::format("failed to snapshot {}", path.string()));
  }
  return snapshots;
}

}  // namespace

// The jobs are named locals: g++ 12 moves temporaries of a co_await
// expression bytewise, which breaks the short-string buffers of paths.
runtime::Task<Result<std::vector<ConfigSnapshot>>> capture() {
  auto paths = snapshot_paths();
  if (!paths.ok()) co_return std::move(paths).error();
  auto job = [paths = std::move(*paths)] { return capture_files(paths); };
  co_return co_await runtime::RuntimeHandle::current().spawn_blocking(std::move(job));
}

// Each file is put back whole (temporary file, then replace), so a crash
// halfway through a restore cannot leave a file cut short.
runtime::Task<Status> restore(std::vector<ConfigSnapshot> snapshots) {
  std::string failures;
  for (auto& snapshot : snapshots) {
    // Plain statements only: g++ 12 mishandles co_await inside "?:".
    Status put_back;
    if (snapshot.content) {
      put_back = co_await help::atomic_write_file(snapshot.path, std::nullopt, std::move(*snapshot.content));
    } else {
      put_back = co_await dirs::remove_file_if_exists(snapshot.path);
    }
    if (put_back.ok()) continue;
    if (!failures.empty()) failures += "; ";
    failures += fmt::format("{}: {:#}", snapshot.path.string(), put_back.error());
  }
  if (failures.empty()) co_return Status{};
  co_return Error(std::move(failures));
}

}  // namespace snapshot
