#include "feat/backup/restore.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "config/profile_operation_lock.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "feat/backup/auto_backup.hpp"
#include "feat/backup/local_backup.hpp"
#include "feat/backup/restore_swap.hpp"
#include "feat/tun/tun.hpp"
#include "logging/log.hpp"
#include "platform/private_fs.hpp"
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

// The staging folder with the files it holds below incoming/; removed when
// dropped, unless released because it must stay for the next start.
struct Staging {
  SwapFolder folder;
  std::vector<fs::path> files;

  Staging() = default;
  Staging(Staging&& other) noexcept : folder{std::exchange(other.folder.dir, {})}, files(std::move(other.files)) {}
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (folder.dir.empty()) return;
    std::error_code ec;
    fs::remove_all(folder.dir, ec);
  }
  fs::path incoming() const { return folder.incoming(); }
  void release() { folder.dir.clear(); }
};

// An archive entry to stage and where it goes, relative to the data home.
struct Planned {
  const zip::EntryInfo* entry;
  fs::path relative;
};

// Bulk file work on one disk gets through sooner a few files at a time: the
// page cache takes several writers at once, and a removal waits on the
// device for the blocks it frees.
constexpr std::size_t kFileThreads = 4;

// The indices of `sizes` in at most `parts` groups of about equal total,
// each next largest going to the lightest group; no group is empty.
std::vector<std::vector<std::size_t>> split_by_size(const std::vector<std::uint64_t>& sizes, std::size_t parts) {
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::vector<std::size_t>> groups(std::min(parts, sizes.size()));
  std::vector<std::uint64_t> load(groups.size(), 0);
  for (std::size_t i : order) {
    const auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    groups[lightest].push_back(i);
    load[lightest] += sizes[i];
  }
  return groups;
}

// Runs the jobs side by side, the first on the calling thread, and once all
// have ended returns the failure of the first job that failed; an exception
// of a job is rethrown then.
Status run_side_by_side(std::vector<std::function<Status()>> jobs) {
  std::vector<Status> results(jobs.size());
  std::vector<std::exception_ptr> thrown(jobs.size());
  auto run = [&](std::size_t i) {
    try {
      results[i] = jobs[i]();
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < jobs.size(); ++i) threads.emplace_back(run, i);
    if (!jobs.empty()) run(0);
  }
  for (const std::exception_ptr& failure : thrown) {
    if (failure) std::rethrow_exception(failure);
  }
  for (Status& result : results) {
    if (!result.ok()) return std::move(result);
  }
  return Status{};
}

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
    fs::path dir = home / fmt::format("{}{}", kRestoreFolderPrefix, help::to_hex(random));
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

// A stored or compressed entry into a new private file; its bytes must come
// out exactly as the central directory declares them.
Status extract_entry(zip::Reader& reader, const zip::EntryInfo& entry, const fs::path& target) {
  QN_TRY(platform::File out, platform::create_private_file(target));
  QN_CHECK(reader.extract(
      entry,
      [&out](std::string_view bytes) {
        return out.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      },
      entry.size));
  return out.close();
}

// Each configuration file must read as its record before it replaces one.
Status check_staged(const Staging& staging) {
  for (const fs::path& file : staging.files) {
    const std::string name = file.generic_string();
    if (name.starts_with("profiles/")) continue;
    QN_TRY(std::string text, help::read_file(staging.incoming() / file));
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

// The entries to stage, each destination once (a later entry of the same
// name wins, as an extraction would have it), within the size limits.
Result<std::vector<Planned>> plan_entries(const zip::Reader& reader, RestoreLimits limits) {
  std::vector<Planned> taken;
  std::map<fs::path, std::size_t> last;
  for (const zip::EntryInfo& entry : reader.entries()) {
    QN_TRY(std::optional<fs::path> destination, destination_of(entry));
    if (!destination) continue;
    last[*destination] = taken.size();
    taken.push_back(Planned{&entry, std::move(*destination)});
  }
  std::vector<Planned> plan;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (last[taken[i].relative] != i) continue;
    const zip::EntryInfo& entry = *taken[i].entry;
    if (entry.size > limits.entry_bytes) {
      return Error(fmt::format("archive entry {} is larger than {} bytes", entry.name, limits.entry_bytes));
    }
    if (entry.size > limits.total_bytes - total) {
      return Error(fmt::format("the archive holds more than {} bytes", limits.total_bytes));
    }
    total += entry.size;
    plan.push_back(std::move(taken[i]));
  }
  return plan;
}

Status create_folders(const Staging& staging, const std::vector<Planned>& plan) {
  std::set<fs::path> folders;
  for (const Planned& item : plan) folders.insert((staging.incoming() / item.relative).parent_path());
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error::from_os(ec.value(), fmt::format("failed to create {}: {}", folder.string(), ec.message()));
  }
  return Status{};
}

// Each group reads through a handle of its own, so groups run side by side.
Status extract_group(const fs::path& archive, const Staging& staging, const std::vector<Planned>& plan,
                     const std::vector<std::size_t>& group) {
  QN_TRY(zip::Reader reader, zip::Reader::open(archive));
  for (std::size_t i : group) QN_CHECK(extract_entry(reader, *plan[i].entry, staging.incoming() / plan[i].relative));
  return Status{};
}

// The settings are saved again after the swap; without the archive's own
// kestrin.yaml the current one goes through the swap, so a restore cut short
// also puts that save back.
Status stage_current_settings(Staging& staging, const fs::path& home) {
  const fs::path settings("kestrin.yaml");
  if (std::find(staging.files.begin(), staging.files.end(), settings) != staging.files.end()) return Status{};
  std::error_code ec;
  if (!fs::exists(home / settings, ec)) return Status{};
  fs::copy_file(home / settings, staging.incoming() / settings, ec);
  if (ec) return Error::from_os(ec.value(), fmt::format("failed to stage {}: {}", settings.string(), ec.message()));
  staging.files.push_back(settings);
  return Status{};
}

Result<Staging> stage_archive(const fs::path& archive, const fs::path& home, RestoreLimits limits) {
  QN_TRY(zip::Reader reader, zip::Reader::open(archive));
  QN_TRY(std::vector<Planned> plan, plan_entries(reader, limits));
  QN_TRY(fs::path dir, create_staging_dir(home));
  Staging staging;
  staging.folder.dir = std::move(dir);
  QN_CHECK(create_folders(staging, plan));
  std::vector<std::uint64_t> sizes;
  for (const Planned& item : plan) sizes.push_back(item.entry->size);
  std::vector<std::function<Status()>> jobs;
  for (std::vector<std::size_t>& group : split_by_size(sizes, kFileThreads)) {
    jobs.emplace_back([&, group = std::move(group)] { return extract_group(archive, staging, plan, group); });
  }
  QN_CHECK(run_side_by_side(std::move(jobs)));
  for (const Planned& item : plan) staging.files.push_back(item.relative);
  QN_CHECK(check_staged(staging));
  QN_CHECK(stage_current_settings(staging, home));
  return staging;
}

// Puts the current files back; when that fails the staging folder stays, so
// the next start tries again.
void put_back(Staging& staging, const fs::path& home, const std::vector<SwapEntry>& plan) {
  Status back = roll_back_swap(staging.folder, home, plan);
  if (back.ok()) return;
  QN_LOG_ERROR(LogCategory::Backup, "Failed to put the current files back: {:#}", back.error());
  staging.release();
}

// Journals the swap, then renames the staged files in; a failure puts the
// current files back.
Result<std::vector<SwapEntry>> swap_staged(Staging& staging, const fs::path& home) {
  QN_TRY(std::vector<SwapEntry> plan, plan_swap(staging.folder, home, staging.files));
  QN_CHECK(write_swap_journal(staging.folder, plan));
  Status swapped = swap_in(staging.folder, home, plan);
  if (swapped.ok()) return plan;
  put_back(staging, home, plan);
  return std::move(swapped).error();
}

// Once the restored files are in place the staging folder holds the replaced
// ones; they go a few at a time, then the folder.
void remove_staging(const SwapFolder& folder, const std::vector<SwapEntry>& plan) {
  // Renamed first, so no state of the removal reads as a swap cut short.
  Result<SwapFolder> done = retire_swap_folder(folder);
  if (!done.ok()) {
    QN_LOG_WARN(LogCategory::Backup, "Failed to remove {}: {:#}", folder.dir.string(), done.error());
    return;
  }
  const fs::path dir = done->dir;
  const fs::path aside = done->aside();
  std::vector<fs::path> replaced;
  for (const SwapEntry& entry : plan) {
    if (entry.replaces) replaced.push_back(entry.relative);
  }
  const std::vector<std::uint64_t> same(replaced.size(), 1);
  std::vector<std::function<Status()>> jobs;
  for (std::vector<std::size_t>& group : split_by_size(same, kFileThreads)) {
    jobs.emplace_back([&, group = std::move(group)] {
      std::error_code ec;
      for (std::size_t i : group) fs::remove(aside / replaced[i], ec);
      return Status{};
    });
  }
  static_cast<void>(run_side_by_side(std::move(jobs)));
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) QN_LOG_WARN(LogCategory::Backup, "Failed to remove {}: {}", dir.string(), ec.message());
}

auto stage_job(fs::path archive, fs::path home, RestoreLimits limits) {
  return
      [archive = std::move(archive), home = std::move(home), limits] { return stage_archive(archive, home, limits); };
}

auto swap_job(Staging& staging, fs::path home) {
  return [&staging, home = std::move(home)] { return swap_staged(staging, home); };
}

auto put_back_job(Staging& staging, fs::path home, std::vector<SwapEntry> plan) {
  return [&staging, home = std::move(home), plan = std::move(plan)] { put_back(staging, home, plan); };
}

auto commit_job(const Staging& staging, fs::path home, const std::vector<SwapEntry>& plan) {
  return [&staging, home = std::move(home), &plan] { return commit_swap(staging.folder, home, plan); };
}

// The job owns what it removes: the staging folder is no longer the
// restore's once the job has it.
auto cleanup_job(Staging& staging, std::vector<SwapEntry> plan) {
  return [folder = SwapFolder{std::exchange(staging.folder.dir, {})}, plan = std::move(plan)] {
    remove_staging(folder, plan);
  };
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
  QN_CO_TRY(std::vector<SwapEntry> plan, co_await runtime::spawn_blocking(std::move(swap)));
  Result<IKestrin> restored = co_await settle_settings(kept);
  if (restored.ok()) {
    auto commit = commit_job(staging, home, plan);
    if (Status committed = co_await runtime::spawn_blocking(std::move(commit)); !committed.ok()) {
      restored = std::move(committed).error().context("failed to complete the restore");
    }
  }
  if (!restored.ok()) {
    auto undo = put_back_job(staging, home, std::move(plan));
    co_await runtime::spawn_blocking(std::move(undo));
    co_return std::move(restored).error();
  }
  auto cleanup = cleanup_job(staging, std::move(plan));
  co_await runtime::spawn_blocking(std::move(cleanup));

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
