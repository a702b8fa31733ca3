#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace dirs {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogModule = "app_lib::utils::dirs";

// True when a file was removed, false when there was nothing to examine.
// Never removes a folder, which fs::remove would do for an empty one.
Result<bool> remove_plain_file(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec) return false;
  if (fs::is_directory(status)) {
    return Error::from_os(static_cast<int>(std::errc::is_a_directory),
                          fmt::format("failed to remove {}", path.string()));
  }
  fs::remove(path, ec);
  if (ec) return Error::from_os(ec.value(), fmt::format("failed to remove {}", path.string()));
  return true;
}

}  // namespace

runtime::Task<Status> remove_file_if_exists(fs::path path) {
  auto job = [path] { return remove_plain_file(path); };
  Result<bool> removed = co_await runtime::RuntimeHandle::current().spawn_blocking(std::move(job));
  if (!removed.ok()) co_return std::move(removed).error();
  if (*removed) QN_LOG_DEBUG(logging::LogCategory::File, "Removed file: {}", path.string());
  co_return Status{};
}

}  // namespace dirs
