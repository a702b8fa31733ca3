/*
 * Brings the managed core to its channel's latest version, holding one lock from start to end.
 * Version lookup, download, digest check and staging come first, so a failure there leaves the
 * managed file as it was. Then a hard link to the old core is made, the staged core is published
 * over the managed path, the service takes its copy if it ran the core, and the core is restarted.
 * If one of these last steps fails, the link may be moved back, depending on what still runs; the
 * caller gets the first error either way.
 */
#include "feat/core_upgrade/upgrade.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/std.h>

#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/service/link/core_install.hpp"
#include "core/validate/core_name.hpp"
#include "feat/core_upgrade/core_files.hpp"
#include "feat/core_upgrade/release.hpp"
#include "logging/log.hpp"
#include "platform/move_file.hpp"
#include "runtime/mutex.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/tls_fallback.hpp"

namespace core_upgrade {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::core_upgrade";
using logging::LogCategory;
using runstate::RunningMode;

constexpr std::uint64_t kDownloadTimeoutSeconds = 300;
// 67,108,864 bytes, handed to the download as its size limit.
constexpr std::uint64_t kDownloadLimit = 64 * 1024 * 1024;

// A function-local static is built at first use and shared by all callers in the process.
runtime::Mutex& upgrade_lock() {
  static runtime::Mutex lock;
  return lock;
}

RunningMode running_mode() {
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  // Without a registered lifecycle manager the core counts as not running.
  return core ? core->running_mode() : RunningMode::NotRunning;
}

// The error_code form does not throw on a file system error, and a missing file is no error at
// all.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

runtime::Task<Result<std::string>> download(std::string url, network::ProxyRoute route) {
  // Captures by reference are valid across the awaits because url and route live in this
  // coroutine's frame.
  auto attempt = [&](network::UseBuiltinRoots roots) {
    return network::download_bytes(url, kDownloadTimeoutSeconds, kDownloadLimit, roots, route, true);
  };
  auto bytes = co_await network::with_tls_fallback(true, attempt);
  if (!bytes.ok()) co_return std::move(bytes).error().context(fmt::format("failed to download {}", url));
  co_return bytes;
}

// The archive, refused unless it matches the digest the release publishes.
runtime::Task<Result<std::string>> fetch_checked_archive(std::string url, network::ProxyRoute route) {
  // A failed digest lookup ends the run before the archive is fetched. An empty optional means
  // that none is published, and the archive then passes without this comparison.
  QN_CO_TRY(std::optional<std::string> published, co_await fetch_published_digest(url, route));
  QN_CO_TRY(std::string archive, co_await download(url, route));
  if (published) {
    const std::string actual = sha256_hex(archive);
    if (actual != *published) {
      co_return Error(fmt::format("the SHA-256 of {} is {}, the release publishes {}", url, actual, *published));
    }
  }
  co_return archive;
}

// Swap, the service's acceptance, restart, and the way back when that leaves
// no core, a refused core or no core file.
struct Replacement {
  fs::path managed;
  fs::path link;
  std::string installed;
  // True only when the link was made in this run; without it there is nothing to go back to.
  bool rollback_ready = false;
};

enum class ServiceStep { NotTried, Accepted, Refused };

// The step is reported through `service` because the returned error does not tell the rollback
// whether the service took the new core.
runtime::Task<Status> swap_and_restart(const fs::path& managed, StagedCore staged, ServiceStep& service) {
  const RunningMode before = running_mode();
  QN_CO_CHECK(publish_core(std::move(staged), managed));
  if (before == RunningMode::Service) {
    Status accepted = co_await service::install_core_into_service(managed);
    if (!accepted.ok()) {
      service = ServiceStep::Refused;
      co_return std::move(accepted).error().context("core replaced but not accepted by the service");
    }
    service = ServiceStep::Accepted;
  }
  Status restarted = co_await manager::CoreManager::global().restart_core_entry();
  if (!restarted.ok()) co_return std::move(restarted).error().context("core replaced but failed to restart");
  co_return Status{};
}

runtime::Task<void> roll_back(const Replacement& run, ServiceStep service) {
  const RunningMode after = running_mode();
  std::error_code ec;
  const bool managed_missing = !fs::exists(run.managed, ec);
  // A failed restart alone is not enough: if some core still runs, the service did not refuse and
  // the managed file exists, the new file stays.
  if (!run.rollback_ready ||
      !(after == RunningMode::NotRunning || service == ServiceStep::Refused || managed_missing)) {
    co_return;
  }
  if (!platform::replace_file(run.link, run.managed).ok()) co_return;
  QN_LOG_WARN(LogCategory::Core, "core upgrade: rolled back to \"{}\"", run.installed);
  // Only after acceptance does the service hold the new core, so only then must it take the old
  // one again.
  if (service == ServiceStep::Accepted) {
    Status restored = co_await service::install_core_into_service(run.managed);
    if (!restored.ok()) {
      QN_LOG_WARN(LogCategory::Core, "core upgrade: could not restore the service copy: {:#}", restored.error());
    }
  }
  if (after == RunningMode::NotRunning) (void)co_await manager::CoreManager::global().restart_core_entry();
}

runtime::Task<Result<bool>> replace_core(const Replacement& run, StagedCore staged) {
  ServiceStep service = ServiceStep::NotTried;
  Status outcome = co_await swap_and_restart(run.managed, std::move(staged), service);
  if (!outcome.ok()) co_await roll_back(run, service);
  remove_quietly(run.link);
  // After a failure with no link, the moved-aside file may be the last copy of the old core, so it
  // is kept.
  if (outcome.ok() || run.rollback_ready) remove_quietly(moved_aside_path(run.managed));
  if (!outcome.ok()) co_return std::move(outcome).error();
  co_return true;
}

}  // namespace

runtime::Task<Result<bool>> upgrade_core(bool force) {
  auto serial = co_await upgrade_lock().lock();
  const std::string name = co_await validate::current_core_name();
  const Channel channel = channel_of(name);
  QN_CO_TRY(fs::path managed, managed_core_path(name));

  auto probed = co_await probe_core_version(managed);
  std::string installed;
  if (probed.ok()) {
    installed = std::move(probed).value();
  } else {
    // Not fatal: `installed` stays empty, so it differs from the latest version and the upgrade
    // goes on, but without a rollback link.
    QN_LOG_WARN(LogCategory::Core, "core upgrade: unreadable installed core: {:#}", probed.error());
  }
  QN_CO_TRY(LatestVersion latest, co_await fetch_latest_version(channel));
  QN_LOG_DEBUG(LogCategory::Core, "core upgrade: latest version resolved via {}", network::route_name(latest.route));
  if (!force && installed == latest.version) co_return false;

  const std::string url = core_asset_url(channel, latest.version);
  QN_LOG_INFO(LogCategory::Core, "core upgrade: downloading {}", url);
  QN_CO_TRY(std::string archive, co_await fetch_checked_archive(url, latest.route));
  QN_CO_TRY(StagedCore staged, co_await stage_core(managed, std::move(archive), latest.version));

  Replacement run{managed, rollback_link_path(managed, name), installed};
  // A link left by an earlier run would make create_hard_link fail and cost this run its rollback.
  remove_quietly(run.link);
  if (!installed.empty()) {
    std::error_code ec;
    // The second name keeps the old bytes reachable once the managed name is replaced. If the link
    // cannot be made, the upgrade still proceeds.
    fs::create_hard_link(managed, run.link, ec);
    run.rollback_ready = !ec;
  }
  co_return co_await replace_core(run, std::move(staged));
}

}  // namespace core_upgrade
