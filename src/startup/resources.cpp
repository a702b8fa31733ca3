#include <array>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "startup/init.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"

namespace init {
namespace fs = std::filesystem;
using logging::LogCategory;

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::init";
constexpr std::array<std::string_view, 4> kResourceFiles{"Country.mmdb", "ASN.mmdb", "geoip.dat", "geosite.dat"};

bool present(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

runtime::Task<std::optional<fs::file_time_type>> modified(fs::path path) {
  auto read = [path]() -> std::optional<fs::file_time_type> {
    std::error_code ec;
    auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
  };
  co_return co_await runtime::spawn_blocking(std::move(read));
}

runtime::Task<bool> should_copy(const fs::path& source, const fs::path& destination, std::string_view name) {
  if (present(source) && !present(destination)) co_return true;
  auto source_time = co_await modified(source);
  auto destination_time = co_await modified(destination);
  if (!source_time || !destination_time) {
    QN_LOG_DEBUG(LogCategory::Setup, "failed to get modified '{}'", name);
    co_return true;
  }
  co_return *source_time > *destination_time;
}

// Copies the bytes beside the destination, gives the copy the source's
// modification time (so an unchanged shipped file is not copied again at the
// next start) and renames it into place. A copy cut short never stands at
// the destination: with a newer time than the shipped file it would never be
// replaced.
std::error_code copy_keeping_time(const fs::path& source, const fs::path& destination) {
  const fs::path staged = help::temp_path_for(destination);
  std::error_code ec;
  fs::copy_file(source, staged, ec);
  if (!ec) {
    auto time = fs::last_write_time(source, ec);
    if (!ec) fs::last_write_time(staged, time, ec);
  }
  if (!ec) fs::rename(staged, destination, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(staged, ignored);
  }
  return ec;
}

}  // namespace

runtime::Task<void> copy_resource_file(fs::path source, fs::path destination, std::string name) {
  auto copy = [source, destination] { return copy_keeping_time(source, destination); };
  std::error_code ec = co_await runtime::spawn_blocking(std::move(copy));
  if (ec) {
    // A shipped file that is missing is a damaged install: worth a warning,
    // but not a failure of this start.
    logging::Level level = present(source) ? logging::Level::Error : logging::Level::Warn;
    QN_LOG(level, LogCategory::Setup, "failed to copy resource {} to {}: {}", source.string(), destination.string(),
           ec.message());
    co_return;
  }
  QN_LOG_DEBUG(LogCategory::Setup, "resources copied '{}'", name);
}

runtime::Task<Status> init_resources() {
  QN_CO_TRY(fs::path data_root, dirs::app_home_dir());
  QN_CO_TRY(fs::path resources, dirs::app_resources_dir());
  auto initialising = init_resources(std::move(resources), std::move(data_root));
  co_return co_await std::move(initialising);
}

runtime::Task<Status> init_resources(fs::path resources_dir, fs::path data_root) {
  if (!present(resources_dir)) {
    auto create = [resources_dir] {
      std::error_code ec;
      fs::create_directories(resources_dir, ec);
      return ec;
    };
    std::error_code ec = co_await runtime::spawn_blocking(std::move(create));
    if (ec) co_return Error::from_os(ec.value(), ec.message());
  }
  for (auto name : kResourceFiles) {
    fs::path source = resources_dir / name;
    fs::path destination = data_root / name;
    if (!co_await should_copy(source, destination, name)) continue;
    auto copying = copy_resource_file(source, destination, std::string(name));
    co_await std::move(copying);
  }
  co_return Status{};
}

}  // namespace init
