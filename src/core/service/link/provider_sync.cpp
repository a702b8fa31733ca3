#include "core/service/link/provider_sync.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/service/link/link_timings.hpp"
#include "core/service/link/runtime_files.hpp"
#include "core/service/owner_session.hpp"
#include "core/service/recheck_slot.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"
#include "runtime_bundle/runtime_bundle.hpp"
#include "utils/app_home_canonical.hpp"
#include "utils/dirs.hpp"

namespace service {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
constexpr std::uint64_t kLagNanos = 2'000'000'000;
constexpr std::uint32_t kRunsPerRequest = 4;
constexpr std::size_t kCompareBlock = 65536;

struct Staged {
  RemoteProvider entry;
  fs::path target;
  fs::path temp;
  std::uint64_t len = 0;
  std::optional<std::uint64_t> mtime_ns;
};

runtime::Task<void> discard_staged_files(std::vector<Staged> staged) {
  for (Staged& file : staged) co_await remove_file_async(std::move(file.temp));
}

bool read_number(std::string_view text, std::size_t at, std::size_t width, int& out) {
  if (at + width > text.size()) return false;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + width, out);
  return ec == std::errc() && end == text.data() + at + width;
}

bool same_files(const fs::path& left, const fs::path& right) {
  std::error_code ec;
  auto left_size = fs::file_size(left, ec);
  if (ec) return false;
  auto right_size = fs::file_size(right, ec);
  if (ec || left_size != right_size) return false;
  std::ifstream a(left, std::ios::binary);
  std::ifstream b(right, std::ios::binary);
  if (!a || !b) return false;
  std::vector<char> block_a(kCompareBlock);
  std::vector<char> block_b(kCompareBlock);
  while (a && b) {
    a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (a.gcount() != b.gcount()) return false;
    if (!std::equal(block_a.begin(), block_a.begin() + a.gcount(), block_b.begin())) return false;
  }
  return a.eof() && b.eof();
}

bool same_session(const OwnerSessionProof& used) {
  auto stored = stored_owner_session();
  return stored && stored->session->generation == used.generation && stored->session->token == used.token;
}

// Staging, verification and installation of one run.
class ProviderRun {
 public:
  ProviderRun(tarnwell_service_ipc::OwnerCredentials credentials, OwnerSessionProof session, fs::path data_dir)
      : credentials_(std::move(credentials)), session_(std::move(session)), data_dir_(std::move(data_dir)) {}

  runtime::Task<Status> stage(const std::vector<RemoteProvider>& list) {
    for (const RemoteProvider& entry : list) {
      auto target = resolve_sync_target(data_dir_, entry.path);
      if (!target.ok()) {
        QN_LOG_WARN(LogCategory::Service, "{:#}", target.error());
        ++counts.pending;
        continue;
      }
      auto temp = co_await create_temp_beside(*target);
      if (!temp.ok()) {
        QN_LOG_WARN(LogCategory::Service, "{:#}", temp.error());
        ++counts.pending;
        continue;
      }
      fs::path temp_path = temp->path;
      auto transfer = co_await write_runtime_chunks(credentials_, session_, entry.destination, std::move(*temp));
      if (!transfer.ok()) {
        QN_LOG_WARN(LogCategory::Service, "failed to read provider cache {} into {}: {:#}", entry.path,
                    temp_path.string(), transfer.error());
        ++counts.pending;
        co_await remove_file_async(temp_path);
        continue;
      }
      if (transfer->kind == Transfer::Kind::Unavailable) {
        co_await remove_file_async(temp_path);
        co_await discard_staged_files(std::move(staged));
        co_return Error("the service session ended while provider caches were being read");
      }
      if (transfer->kind == Transfer::Kind::NotSettled) {
        ++counts.pending;
        co_await remove_file_async(temp_path);
        continue;
      }
      staged.push_back(Staged{entry, *target, temp_path, transfer->len, transfer->mtime_ns});
    }
    co_return Status{};
  }

  runtime::Task<Status> verify(const ProviderUpdates& before, const ProviderUpdates& after) {
    std::vector<Staged> checking = std::move(staged);
    staged.clear();
    for (std::size_t i = 0; i < checking.size(); ++i) {
      Staged& file = checking[i];
      auto key = std::make_pair(file.entry.kind, file.entry.name);
      auto b = before.find(key);
      auto n = after.find(key);
      bool changed = (b == before.end()) != (n == after.end()) || (b != before.end() && b->second != n->second);
      bool lags = n != after.end() && n->second && file.mtime_ns && *n->second + kLagNanos < *file.mtime_ns;
      bool keep = false;
      if (!changed && !lags) {
        auto end = co_await fetch_runtime_file(credentials_, session_, file.entry.destination, file.len);
        if (end.ok() && std::holds_alternative<RuntimeFileUnavailable>(*end)) {
          std::vector<Staged> rest(std::make_move_iterator(checking.begin() + static_cast<std::ptrdiff_t>(i)),
                                   std::make_move_iterator(checking.end()));
          co_await discard_staged_files(std::move(rest));
          co_await discard_staged_files(std::move(staged));
          co_return Error("the service session ended while provider caches were being verified");
        }
        auto* chunk = end.ok() ? std::get_if<RuntimeChunk>(&*end) : nullptr;
        keep = chunk != nullptr && chunk->hex.empty() && chunk->len == file.len && chunk->mtime_ns == file.mtime_ns;
      }
      if (keep) {
        staged.push_back(std::move(file));
      } else {
        ++counts.pending;
        co_await remove_file_async(file.temp);
      }
    }
    co_return Status{};
  }

  // Under the core manager's operation lock.
  runtime::Task<Status> install(Draft<IRuntime>& layer) {
    std::vector<RemoteProvider> fresh;
    if (runstate::running_mode() == runstate::RunningMode::Service && same_session(session_)) {
      auto listed = list_remote_providers(layer, data_dir_);
      if (!listed.ok()) {
        co_await discard_staged_files(std::move(staged));
        co_return std::move(listed).error();
      }
      fresh = std::move(*listed);
    }
    for (Staged& file : staged) {
      if (std::find(fresh.begin(), fresh.end(), file.entry) == fresh.end()) {
        co_await remove_file_async(file.temp);
        continue;
      }
      auto replace = [temp = file.temp, target = file.target]() -> Result<bool> {
        if (same_files(temp, target)) return false;
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) return Error(ec.message());
        return true;
      };
      Result<bool> replaced = co_await runtime::spawn_blocking(replace);
      if (replaced.ok() && *replaced) {
        ++counts.synced;
        continue;
      }
      if (!replaced.ok()) {
        QN_LOG_WARN(LogCategory::Service, "failed to rename provider cache {} to {}: {}", file.temp.string(),
                    file.target.string(), replaced.error().message());
      }
      co_await remove_file_async(file.temp);
    }
    staged.clear();
    co_return Status{};
  }

  ProviderSyncCounts counts;
  std::vector<Staged> staged;

 private:
  tarnwell_service_ipc::OwnerCredentials credentials_;
  OwnerSessionProof session_;
  fs::path data_dir_;
};

runtime::Task<Result<ProviderUpdates>> query_updates(std::shared_ptr<mihomo::Mihomo> core) {
  if (!core) co_return Error("the core manager is not running");
  auto rules = co_await core->get_rule_providers();
  auto proxies = co_await core->get_proxy_providers();
  if (!rules.ok()) co_return Error(fmt::format("failed to query rule providers: {}", rules.error().message()));
  if (!proxies.ok()) co_return Error(fmt::format("failed to query proxy providers: {}", proxies.error().message()));
  ProviderUpdates updates;
  for (const auto& [name, provider] : rules->providers) {
    updates[{"rule-providers", name}] = rfc3339_nanos(provider.updated_at);
  }
  for (const auto& [name, provider] : proxies->providers) {
    updates[{"proxy-providers", name}] =
        provider.updated_at ? rfc3339_nanos(*provider.updated_at) : std::optional<std::uint64_t>();
  }
  co_return updates;
}

struct SyncTask {
  std::mutex lock;
  runtime::TaskHandle<void> task;
};

SyncTask& sync_task() {
  static SyncTask* task = new SyncTask();
  return *task;
}

using Clock = RecheckSlot::Clock;

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

runtime::Task<void> provider_cache_sync_task() {
  RecheckSlot& slot = RecheckSlot::global();
  std::optional<Clock::time_point> pending_request;
  std::optional<Clock::time_point> retry_at;
  std::uint32_t attempt = 1;
  for (;;) {
    pending_request = earliest(pending_request, slot.take());
    std::optional<Clock::time_point> wake = earliest(pending_request, retry_at);
    if (!wake) {
      co_await slot.changed();
      continue;
    }
    Clock::time_point now = Clock::now();
    if (*wake > now) {
      auto woken = slot.changed();
      (void)co_await runtime::timeout(*wake - now, std::move(woken));
      continue;
    }
    bool requested = pending_request && *pending_request <= now;
    if (requested) pending_request.reset();
    if (retry_at && *retry_at <= now) retry_at.reset();
    std::uint32_t run = requested ? 1 : attempt;
    auto result = co_await sync_runtime_providers_by_service();
    if (!result.ok()) {
      QN_LOG_WARN(LogCategory::Service, "failed to sync provider caches from the service: {:#}", result.error());
      continue;
    }
    if (result->pending == 0) {
      retry_at.reset();
    } else if (run < kRunsPerRequest) {
      QN_LOG_INFO(LogCategory::Service, "{} provider caches are not ready yet; retrying", result->pending);
      retry_at = Clock::now() + link_timings().provider_retry;
      attempt = run + 1;
    } else {
      QN_LOG_WARN(LogCategory::Service, "{} provider caches were not synced", result->pending);
    }
  }
}

}  // namespace

std::optional<std::uint64_t> rfc3339_nanos(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_number(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !read_number(text, 5, 2, month) ||
      text[7] != '-' || !read_number(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !read_number(text, 11, 2, hour) || text[13] != ':' || !read_number(text, 14, 2, minute) || text[16] != ':' ||
      !read_number(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      if (digits < 9) fraction = fraction * 10 + (text[at] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 9; ++digits) fraction *= 10;
  }
  std::int64_t offset_seconds = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    int off_hour = 0, off_minute = 0;
    if (!read_number(text, at + 1, 2, off_hour) || !read_number(text, at + 4, 2, off_minute)) return std::nullopt;
    offset_seconds = (off_hour * 3600 + off_minute * 60) * (text[at] == '+' ? 1 : -1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (seconds < 0 || static_cast<std::uint64_t>(seconds) > kMax / 1'000'000'000u) return std::nullopt;
  std::uint64_t nanos = static_cast<std::uint64_t>(seconds) * 1'000'000'000u;
  if (static_cast<std::uint64_t>(fraction) > kMax - nanos) return std::nullopt;
  return nanos + static_cast<std::uint64_t>(fraction);
}

Result<std::vector<RemoteProvider>> list_remote_providers(Draft<IRuntime>& layer, const fs::path& data_dir) {
  auto committed = layer.committed();
  if (!committed || !committed->config) return std::vector<RemoteProvider>{};
  const yaml::Mapping& config = *committed->config;
  QN_TRY(auto sources, runtime_bundle::RuntimeBundle::remote_providers(yaml::YamlValue(config), data_dir));
  std::vector<RemoteProvider> list;
  for (auto& source : sources) {
    std::string path;
    const yaml::YamlValue* section = config.find(source.section);
    const yaml::YamlValue* provider =
        section && section->is_mapping() ? section->as_mapping().find(source.name) : nullptr;
    const yaml::YamlValue* value = provider && provider->is_mapping() ? provider->as_mapping().find("path") : nullptr;
    if (value && value->is_string()) path = value->as_string().str();
    list.push_back(RemoteProvider{std::move(source.section), std::move(source.name), std::move(source.url),
                                  std::move(source.destination), std::move(path)});
  }
  return list;
}

runtime::Task<Result<ProviderUpdates>> query_provider_updates() {
  auto core = manager::CoreLifecycleManager::global();
  std::shared_ptr<mihomo::Mihomo> client;
  if (core) client = core->mihomo();
  auto query = query_updates(std::move(client));
  co_return co_await std::move(query);
}

runtime::Task<Result<ProviderSyncCounts>> sync_runtime_providers_by_service() {
  brookwend::Span span("sync_runtime_providers_by_service", kLogModule, logging::Level::Info);
  auto stored = stored_owner_session();
  if (!stored || !stored->supports_provider_sync) co_return ProviderSyncCounts{};
  QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
  QN_CO_TRY(auto session, owner_session());
  QN_CO_TRY(fs::path data_dir, dirs::app_home_dir());
  Draft<IRuntime> layer = co_await Config::runtime();
  auto before = co_await query_provider_updates();
  QN_CO_TRY(auto list, list_remote_providers(layer, data_dir));
  ProviderRun run(std::move(credentials), *session, data_dir);
  QN_CO_CHECK(co_await run.stage(list));
  auto after = co_await query_provider_updates();
  if (!before.ok() || !after.ok()) {
    QN_LOG_WARN(LogCategory::Service, "provider caches were not synced: {:#}",
                before.ok() ? after.error() : before.error());
    run.counts.pending += static_cast<std::uint32_t>(run.staged.size());
    co_await discard_staged_files(std::move(run.staged));
    co_return ProviderSyncCounts{0, run.counts.pending};
  }
  QN_CO_CHECK(co_await run.verify(*before, *after));
  {
    auto core = manager::CoreLifecycleManager::global();
    std::optional<runtime::MutexGuard> guard;
    if (core) guard = co_await core->operation_lock().lock();
    if (!core) run.staged.clear();
    QN_CO_CHECK(co_await run.install(layer));
  }
  QN_LOG_DEBUG(LogCategory::Service, "sync_runtime_providers_by_service synced={} pending={}", run.counts.synced,
               run.counts.pending);
  co_return run.counts;
}

void request_provider_sync(std::chrono::seconds delay) {
  {
    SyncTask& sync = sync_task();
    std::lock_guard guard(sync.lock);
    if (!sync.task || sync.task.is_finished()) {
      auto here = runtime::RuntimeHandle::try_current();
      runtime::RuntimeHandle runtime = here ? *here : runtime::RuntimeHandle::global();
      sync.task = runtime.spawn_owned(provider_cache_sync_task());
    }
  }
  schedule_recheck(delay, std::chrono::nanoseconds(0));
}

void reset_provider_sync() {
  runtime::TaskHandle<void> ended;
  {
    SyncTask& sync = sync_task();
    std::lock_guard guard(sync.lock);
    std::swap(ended, sync.task);
  }
  (void)RecheckSlot::global().take();
}

}  // namespace service
