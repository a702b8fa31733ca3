/*
 * Copies a log into a "temp" folder beside it and names the copy by local time. Failures, from the
 * folder or the copy, come back as an Error naming the paths.
 */
#include "utils/log_snapshot.hpp"

#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "utils/dirs.hpp"

namespace help {
namespace fs = std::filesystem;

Result<fs::path> create_log_snapshot(const fs::path& log_path) {
  // A bare "app.log" is refused as well, since it has no parent folder to hold "temp".
  if (!log_path.has_filename() || log_path.parent_path().empty()) return Error("Invalid log path");
  fs::path temp_dir = log_path.parent_path() / "temp";
  if (Status created = dirs::create_private_dirs(temp_dir); !created.ok()) {
    return Error(fmt::format("failed to create log snapshot directory {}: {}", temp_dir.string(),
                             created.error().root_message()));
  }
  std::error_code ec;
  std::string stamp = fmt::format("{:%Y-%m-%d_%H-%M-%S}", fmt::localtime(std::time(nullptr)));
  fs::path snapshot = temp_dir / fmt::format("{}_{}.log", log_path.stem().string(), stamp);
  // The error_code overload reports a failed copy through ec instead of throwing.
  fs::copy_file(log_path, snapshot, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    return Error(fmt::format("failed to copy log snapshot from {} to {}: {}", log_path.string(), snapshot.string(),
                             ec.message()));
  }
  return snapshot;
}

}  // namespace help
