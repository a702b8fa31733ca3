#include "feat/backup/restore.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "config/profile_operation_lock.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "feat/backup/auto_backup.hpp"
#include "feat/backup/local_backup.hpp"
#include "feat/tun/tun.hpp"
#include "logging/log.hpp"
#include "platform/random.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"
#include "utils/hex.hpp"
#include "utils/read_file.hpp"
#include "yaml/reader.hpp"
#include "zip/reader.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::feat::backup";
constexpr std::array<std::string_view, 4> kDataFiles = {"config.yaml", "kestrin.yaml", "profiles.yaml",
                                                        "dns_config.yaml"};

struct KeptWebDav {
  std::optional<TriStr> url;
  std::optional<TriStr> username;
  std::optional<TriStr> password;
};

// A staged file and where it goes, relative to the data home.
struct StagedFile {
  fs::path relative;
};

// The staging folder with what it holds; removed when dropped.
struct Staging {
  fs::path dir;
  std::vector<StagedFile> files;

  Staging() = default;
  Staging(Staging&& other) noexcept : dir(std::exchange(other.dir, {})), files(std::move(other.files)) {}
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (dir.empty()) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path incoming() const { return dir / "incoming"; }
  fs::path aside() const { return dir / "aside"; }
};

// Where an entry goes, none for entries that are skipped; a name that is
// absolute or climbs out fails the whole restore.
Result<std::optional<fs::path>> destination_of(const zip::EntryInfo& entry) {
  const std::string& name = entry.name;
  if (name.empty() || name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':')) {
    return Error(fmt::format("archive entry {} has an absolute path", name));
  }
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    if (part == "..") return Error(fmt::format("archive entry {} leads outside the data directory", name));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (entry.is_symlink()) return Error(fmt::format("archive entry {} is a link", name));
  if (name == "profiles/" && entry.is_directory()) return std::optional<fs::path>();
  for (std::string_view file : kDataFiles) {
    if (name == file && !entry.is_directory()) return std::optional<fs::path>(fs::path(file));
  }
  if (name.starts_with("profiles/") && !entry.is_directory()) {
    const std::string_view file = std::string_view(name).substr(9);
    if (is_plain_backup_name(file)) return std::optional<fs::path>(fs::path("profiles") / std::string(file));
  }
  QN_LOG_WARN(LogCategory::Backup, "Skipped archive entry {}", name);
  return std::optional<fs::path>();
}

Result<fs::path> create_staging_dir(const fs::path& home) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    QN_CHECK(platform::fill_random(random));
    fs::path dir = home / fmt::format(".restore-{}", help::to_hex(random));
    std::error_code ec;
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, ec);
      if (ec) return Error::from_os(ec.value(), ec.message());
      return dir;
    }
    if (ec) return Error::from_os(ec.value(), fmt::format("failed to create {}: {}", dir.string(), ec.message()));
  }
  return Error("failed to create a unique staging folder");
}

Status extract_entry(zip::Reader& reader, const zip::EntryInfo& entry, const fs::path& target, std::uint64_t limit) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Error::from_os(ec.value(), ec.message());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Error(fmt::format("failed to create {}", target.string()));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  QN_CHECK(reader.extract(
      entry,
      [&out](std::string_view bytes) -> Status {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return Error("failed to write a restored file");
        return Status{};
      },
      limit));
  out.close();
  if (!out) return Error(fmt::format("failed to write {}", target.string()));
  return Status{};
}

// Each configuration file must read as its record before it replaces one.
Status check_staged(const Staging& staging) {
  for (const StagedFile& file : staging.files) {
    const std::string name = file.relative.generic_string();
    if (name.starts_with("profiles/")) continue;
    QN_TRY(std::string text, help::read_file(staging.incoming() / file.relative));
    auto fail = [&](const Error& error) {
      return Error(error).context(fmt::format("the backup's {} is not valid", name));
    };
    if (name == "kestrin.yaml") {
      if (auto record = IKestrin::from_yaml_text(text); !record.ok()) return fail(record.error());
    } else if (name == "profiles.yaml") {
      if (auto record = IProfiles::deserialize_yaml(text); !record.ok()) return fail(record.error());
    } else {
      auto value = yaml::parse(text);
      if (!value.ok()) return fail(value.error());
      if (name == "config.yaml" && !value->is_mapping()) return fail(Error("not a mapping"));
    }
  }
  return Status{};
}

Result<Staging> stage_archive(const fs::path& archive, const fs::path& home, RestoreLimits limits) {
  QN_TRY(zip::Reader reader, zip::Reader::open(archive));
  std::vector<std::pair<const zip::EntryInfo*, fs::path>> taken;
  for (const zip::EntryInfo& entry : reader.entries()) {
    QN_TRY(std::optional<fs::path> destination, destination_of(entry));
    if (destination) taken.emplace_back(&entry, std::move(*destination));
  }
  QN_TRY(fs::path dir, create_staging_dir(home));
  Staging staging;
  staging.dir = std::move(dir);
  std::uint64_t total = 0;
  for (const auto& [entry, relative] : taken) {
    if (entry->size > limits.entry_bytes) {
      return Error(fmt::format("archive entry {} is larger than {} bytes", entry->name, limits.entry_bytes));
    }
    const std::uint64_t left = limits.total_bytes - total;
    if (entry->size > left) return Error(fmt::format("the archive holds more than {} bytes", limits.total_bytes));
    const fs::path target = staging.incoming() / relative;
    QN_CHECK(extract_entry(reader, *entry, target, std::min(limits.entry_bytes, left)));
    total += fs::file_size(target);
    // A later entry of the same name wins, as an extraction would have it.
    std::erase_if(staging.files, [&](const StagedFile& file) { return file.relative == relative; });
    staging.files.push_back(StagedFile{relative});
  }
  QN_CHECK(check_staged(staging));
  return staging;
}

// The current files moved aside by swap_in, to be put back on failure.
struct Swapped {
  std::vector<fs::path> replaced;  // relative paths with a file aside
  std::vector<fs::path> added;     // relative paths that had no file
};

void put_back(const Staging& staging, const fs::path& home, const Swapped& swapped) {
  std::error_code ec;
  for (const fs::path& relative : swapped.added) fs::remove(home / relative, ec);
  for (const fs::path& relative : swapped.replaced) {
    fs::rename(staging.aside() / relative, home / relative, ec);
    if (ec) QN_LOG_ERROR(LogCategory::Backup, "Failed to put {} back: {}", (home / relative).string(), ec.message());
  }
}

Result<Swapped> swap_in(const Staging& staging, const fs::path& home) {
  Swapped swapped;
  auto failed = [&](const std::error_code& ec, const fs::path& path) {
    put_back(staging, home, swapped);
    return Error::from_os(ec.value(), fmt::format("failed to restore {}: {}", path.string(), ec.message()));
  };
  for (const StagedFile& file : staging.files) {
    const fs::path current = home / file.relative;
    std::error_code ec;
    fs::create_directories(current.parent_path(), ec);
    if (ec) return failed(ec, current);
    const bool present = fs::symlink_status(current, ec).type() != fs::file_type::not_found;
    if (present) {
      fs::create_directories((staging.aside() / file.relative).parent_path(), ec);
      if (!ec) fs::rename(current, staging.aside() / file.relative, ec);
      if (ec) return failed(ec, current);
    }
    fs::rename(staging.incoming() / file.relative, current, ec);
    if (ec) {
      if (present) swapped.replaced.push_back(file.relative);
      return failed(ec, current);
    }
    (present ? swapped.replaced : swapped.added).push_back(file.relative);
  }
  return swapped;
}

auto stage_job(fs::path archive, fs::path home, RestoreLimits limits) {
  return
      [archive = std::move(archive), home = std::move(home), limits] { return stage_archive(archive, home, limits); };
}

auto swap_job(const Staging& staging, fs::path home) {
  return [&staging, home = std::move(home)] { return swap_in(staging, home); };
}

auto put_back_job(const Staging& staging, fs::path home, Swapped swapped) {
  return [&staging, home = std::move(home), swapped = std::move(swapped)] { put_back(staging, home, swapped); };
}

// The staging job's outcome; a job that threw fails the restore.
template <class Job>
runtime::Task<Result<Staging>> staged(Job job) {
  std::exception_ptr failure;
  try {
    co_return co_await runtime::spawn_blocking(std::move(job));
  } catch (...) {
    failure = std::current_exception();
  }
  if (runtime::is_cancellation(failure)) std::rethrow_exception(failure);
  co_return Error(fmt::format("backup extraction task failed: {}", runtime::describe(failure)));
}

// Reads the restored settings and saves them with the WebDAV values kept.
runtime::Task<Result<IKestrin>> settle_settings(const KeptWebDav& kept) {
  QN_CO_TRY(fs::path path, dirs::kestrin_path());
  QN_CO_TRY(std::string text, help::read_file(path));
  QN_CO_TRY(IKestrin restored, IKestrin::from_yaml_text(text));
  restored.webdav_url = kept.url;
  restored.webdav_username = kept.username;
  restored.webdav_password = kept.password;
  QN_CO_CHECK(co_await IKestrin::save_file(restored));
  co_return restored;
}

template <class T>
runtime::Task<void> replace_layer(Draft<T> layer, T record) {
  layer.edit_draft([&record](T& draft) { draft = std::move(record); });
  layer.apply();
  co_return;
}

// Switches the system proxy off; only a failure that may have left it half
// written ends the restore.
runtime::Task<Status> turn_system_proxy_off() {
  std::optional<runtime::MutexGuard> operation;
  if (auto core = manager::CoreLifecycleManager::global()) operation.emplace(co_await core->operation_lock().lock());
  Status written = co_await proxy_control::run_in_span();
  if (written.ok()) written = co_await proxy_control::refresh_guard();
  operation.reset();
  if (written.ok()) co_return Status{};
  QN_LOG_ERROR(LogCategory::Backup, "Failed to turn the system proxy off: {:#}", written.error());
  if (written.error().is<proxy_control::PartialApplyError>()) co_return written;
  co_return Status{};
}

runtime::Task<Status> reload_after_restore(Staging staging, fs::path home, KeptWebDav kept) {
  std::optional<runtime::MutexGuard> update(co_await Config::update_lock());
  auto swap = swap_job(staging, home);
  QN_CO_TRY(Swapped swapped, co_await runtime::spawn_blocking(std::move(swap)));
  Result<IKestrin> restored = co_await settle_settings(kept);
  if (!restored.ok()) {
    auto undo = put_back_job(staging, home, std::move(swapped));
    co_await runtime::spawn_blocking(std::move(undo));
    co_return std::move(restored).error();
  }

  IClashTemp clash = co_await IClashTemp::load();
  co_await replace_layer(co_await Config::clash(), std::move(clash));
  IProfiles profiles = co_await IProfiles::load();
  co_await replace_layer(co_await Config::profiles(), std::move(profiles));
  co_await replace_layer(co_await Config::kestrin(), IKestrin(*restored));

  Draft<IKestrin> settings = co_await Config::kestrin();
  auto_backup::apply_settings(auto_backup::settings_from(*settings.committed()));

  if (restored->enable_system_proxy != true) {
    Status off = co_await turn_system_proxy_off();
    if (!off.ok()) co_return off;
  }
  update.reset();

  Status patched = co_await tun::apply_tun_patch(*restored, true);
  if (!patched.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to apply restored kestrin config: {:#}", patched.error());
    if (patched.error().is<proxy_control::PartialApplyError>()) co_return patched;
  }
  co_return Status{};
}

}  // namespace

runtime::Task<Status> restore_local_backup(std::string filename) {
  brookwend::Span span("restore_local_backup", kLogModule, logging::Level::Info);
  QN_CO_TRY(fs::path dir, dirs::local_backup_dir());
  fs::path archive = dir / filename;
  if (!metadata_readable(archive)) co_return Error(fmt::format("Backup file not found: {}", filename));
  co_return co_await apply_restored_backup(std::move(archive));
}

runtime::Task<Status> apply_restored_backup(fs::path archive, RestoreLimits limits) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  Draft<IKestrin>::Snapshot latest = settings.latest();
  KeptWebDav kept{latest->webdav_url, latest->webdav_username, latest->webdav_password};
  latest.reset();
  QN_CO_TRY(fs::path home, dirs::app_home_dir());
  auto stage = stage_job(std::move(archive), home, limits);
  QN_CO_TRY(Staging staging, co_await staged(std::move(stage)));
  runtime::MutexGuard profile_change = co_await profiles::operation_lock().lock();
  co_return co_await reload_after_restore(std::move(staging), std::move(home), std::move(kept));
}

}  // namespace feat::backup
