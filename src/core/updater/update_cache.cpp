#include "core/updater/update_cache.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include "brookwend/text.hpp"
#include "core/updater/package_download.hpp"
#include "json/decode.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"
#include "utils/read_file.hpp"

namespace updater {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::updater";
using logging::LogCategory;
namespace fs = std::filesystem;

auto read_job(fs::path path) {
  return [path = std::move(path)] { return help::read_file(path); };
}

auto remove_job(fs::path path) {
  return [path = std::move(path)]() -> Status {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return Error(ec.message());
    return Status{};
  };
}

}  // namespace

const record::Table<UpdateCacheMeta>& UpdateCacheMeta::record_table() {
  static const record::Table<UpdateCacheMeta> table{
      {.name = "UpdateCacheMeta", .module_path = "app_lib::core::updater"},
      {record::field<&UpdateCacheMeta::version>("version")}};
  return table;
}

Result<fs::path> update_cache_dir() {
  QN_TRY(fs::path home, dirs::app_home_dir());
  return home / "update_cache";
}

Result<UpdateCacheMeta> read_cache_meta() {
  QN_TRY(fs::path dir, update_cache_dir());
  QN_TRY(std::string text, help::read_file(dir / "pending_update.json"));
  if (!brookwend::is_valid_utf8(text)) return Error("stream did not contain valid UTF-8");
  return json::from_text<UpdateCacheMeta>(text);
}

runtime::Task<Result<std::string>> read_cached_package() {
  QN_CO_TRY(fs::path dir, update_cache_dir());
  const fs::path path = dir / "pending_update.bin";
  auto read = co_await runtime::spawn_blocking(read_job(path));
  if (!read.ok()) co_return std::move(read).error().context(fmt::format("failed to read update cache {}", path));
  co_return read;
}

namespace {

runtime::Task<Result<std::string>> usable_package(const UpdateRecord& record, const UpdateCacheMeta& meta) {
  if (record.version != meta.version) co_return Error(fmt::format("server offers v{}", record.version));
  QN_CO_TRY(std::string bytes, co_await read_cached_package());
  QN_CO_CHECK(verify(record, bytes));
  co_return bytes;
}

}  // namespace

runtime::Task<std::optional<std::string>> take_cached_package(const UpdateRecord& record) {
  auto meta = read_cache_meta();
  if (!meta.ok()) {
    co_await clear_update_cache();
    co_return std::nullopt;
  }
  auto usable = co_await usable_package(record, *meta);
  if (usable.ok()) co_return std::move(usable).value();
  QN_LOG_INFO(LogCategory::System, "Update cache v{} is unusable: {:#}, cleaning up", meta->version, usable.error());
  co_await clear_update_cache();
  co_return std::nullopt;
}

runtime::Task<void> clear_update_cache() {
  auto dir = update_cache_dir();
  if (!dir.ok()) co_return;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(*dir, ec);
  if (ec || !fs::exists(status)) co_return;
  Status removed = co_await runtime::spawn_blocking(remove_job(*dir));
  if (removed.ok()) {
    QN_LOG_INFO(LogCategory::System, "Update cache deleted");
  } else {
    QN_LOG_WARN(LogCategory::System, "Failed to delete update cache {}: {}", *dir, removed.error());
  }
}

}  // namespace updater
