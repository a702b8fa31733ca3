#include "utils/staging_file.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/system_error.hpp"

namespace core_upgrade {

namespace {

std::atomic<std::uint64_t> staging_counter{0};

struct StagingCollision {};

}  // namespace

Result<StagingFile> create_unique_staging_file(const std::filesystem::path& directory, std::string_view file_name) {
  std::uint64_t attempt = staging_counter.fetch_add(1, std::memory_order_relaxed);
  std::filesystem::path path = directory / fmt::format(".{}.{}.{}.tmp", file_name, ::getpid(), attempt);
  auto file = help::NewFile::create_new(path);
  if (file.ok()) return StagingFile{path, std::move(file).value()};
  if (platform::system_error_code(file.error()) == platform::kErrorFileExists) {
    return Error(fmt::format("failed to create a unique staging file in {}", directory.string()))
        .with(StagingCollision{});
  }
  // Already "failed to create {path}" over the system error.
  return std::move(file).error();
}

bool is_staging_collision(const Error& error) { return error.is<StagingCollision>(); }

}  // namespace core_upgrade
