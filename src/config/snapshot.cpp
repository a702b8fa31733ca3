#include "config/snapshot.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "runtime/handle.hpp"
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

// The bytes go to a temporary file beside the target that then replaces it,
// so a crash halfway through a restore leaves the file whole.
std::optional<std::string> write_back(const fs::path& path, const std::string& content) {
  fs::path temp = path;
  temp += ".restore.tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return fmt::format("failed to write {}", temp.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (!ec) return std::nullopt;
  std::error_code ignored;
  fs::remove(temp, ignored);
  return ec.message();
}

std::optional<std::string> remove_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return ec.message();
  return std::nullopt;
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

Status restore_files(const std::vector<ConfigSnapshot>& snapshots) {
  std::string failures;
  for (const auto& snapshot : snapshots) {
    auto failure = snapshot.content ? write_back(snapshot.path, *snapshot.content)
                                    : remove_if_present(snapshot.path);
    if (!failure) continue;
    if (!failures.empty()) failures += "; ";
    failures += fmt::format("{}: {}", snapshot.path.string(), *failure);
  }
  if (failures.empty()) return {};
  return Error(std::move(failures));
}

}  // namespace

// The jobs are named locals: g++ 12 moves temporaries of a co_await
// expression bytewise, which breaks the short-string buffers of paths.
runtime::Task<Result<std::vector<ConfigSnapshot>>> capture() {
  auto paths = snapshot_paths();
  if (!paths.ok()) co_return std::move(paths).error();
  auto job = [paths = std::move(*paths)] { return capture_files(paths); };
  co_return co_await runtime::Handle::current().spawn_blocking(std::move(job));
}

runtime::Task<Status> restore(std::vector<ConfigSnapshot> snapshots) {
  auto job = [snapshots = std::move(snapshots)] { return restore_files(snapshots); };
  co_return co_await runtime::Handle::current().spawn_blocking(std::move(job));
}

}  // namespace snapshot
