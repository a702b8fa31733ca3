/*
 * Writes, guards and clears the system proxy. apply() rebuilds the records in Sysopt from the
 * settings, stops the guard, writes both halves on a blocking thread and records the outcome as a
 * pending failure or a resolved one. The clear runs through retry_operation(), which repeats
 * clear_inner() only for failed system calls. Errors carry typed markers, SysproxyFailure and
 * PartialApplyError, and the functions here decide by those markers, not by message text. Where
 * both are needed, the records lock is taken before the guard lock.
 */
#include "core/proxy_control/proxy_control.hpp"
#include "brookwend/span.hpp"

#include <exception>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/mixed_port.hpp"
#include "core/notify/pending_failures.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "core/sysopt/sysopt.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "startup/local_server.hpp"
#include "sysproxy/error.hpp"
#include "task/retry.hpp"

namespace proxy_control {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::proxy_control";

using sysopt::Sysopt;

// Counts all tries, the first included.
constexpr std::uint64_t kAttempts = 3;

enum class Mode { Off, Pac, Manual };

// first_succeeded matters only when result is a failure: it tells a half-written setting from a
// write whose first step already failed.
struct WriteOutcome {
  Status result;
  bool first_succeeded = false;
};

// The half being switched off goes first, so the old and new settings are not both on in between.
// Manual writes the disabled PAC and then the proxy; Pac and Off write the disabled proxy and then
// the PAC. A failed first step leaves the second untried.
WriteOutcome write_in_order(const sysproxy::Sysproxy& proxy, const sysproxy::Autoproxy& pac, Mode mode) {
  const bool pac_first = mode == Mode::Manual;
  Status first = pac_first ? pac.apply() : proxy.apply();
  if (!first.ok()) return {std::move(first), false};
  Status second = pac_first ? proxy.apply() : pac.apply();
  return {std::move(second), true};
}

// The job owns its copies, so the blocking thread does not read the shared records while it
// writes.
runtime::Task<WriteOutcome> write_on_blocking_thread(sysproxy::Sysproxy proxy, sysproxy::Autoproxy pac, Mode mode) {
  auto job = [proxy = std::move(proxy), pac = std::move(pac), mode] { return write_in_order(proxy, pac, mode); };
  return runtime::spawn_blocking(std::move(job));
}

bool is_sysproxy_failure(const Error& error) { return error.find<SysproxyFailure>() != nullptr; }

runtime::Mutex& control_mutex() {
  // Allocated once and never destroyed, so tasks still running at process exit can use it.
  static runtime::Mutex* mutex = new runtime::Mutex();
  return *mutex;
}

struct Settings {
  bool enable = false;
  bool pac = false;
  bool guard = false;
  std::string host;
  std::string bypass;
};

Settings read_settings(const IKestrin& kestrin) {
  Settings settings;
  settings.enable = kestrin.enable_system_proxy.value_or(false);
  settings.pac = kestrin.proxy_auto_config.value_or(false);
  settings.guard = kestrin.enable_proxy_guard.value_or(false);
  settings.host = kestrin.proxy_host ? std::string(kestrin.proxy_host->view()) : std::string("127.0.0.1");
  std::string custom = kestrin.system_proxy_bypass ? std::string(kestrin.system_proxy_bypass->view()) : std::string();
  settings.bypass = Sysopt::effective_bypass(kestrin.use_default_bypass.value_or(true), custom);
  return settings;
}

// The two reads can fail independently, so each keeps its own result.
struct SystemSetting {
  Result<sysproxy::Sysproxy> proxy;
  Result<sysproxy::Autoproxy> pac;
};

bool is_own_pac(const std::string& url, const std::string& host) {
  const std::string prefix = fmt::format("http://{}:", host);
  constexpr std::string_view kPath = "/commands/pac";
  return url.size() > prefix.size() + kPath.size() && url.starts_with(prefix) && url.ends_with(kPath);
}

// The caller must hold records_lock, since both records are replaced here. A failure to get the
// server port returns before the records or the guard are touched.
runtime::Task<Status> apply_locked(Sysopt& sysopt) {
  Draft<IKestrin> layer = co_await Config::kestrin();
  Settings settings = read_settings(*layer.latest());
  const std::uint16_t mixed_port = co_await mixed_port::current_mixed_port();
  QN_CO_TRY(std::uint16_t server_port, server::embedded_server_port());
  // The main switch wins: enable=false with pac=true is Off. PAC in turn wins over manual, so at
  // most one of the two records is enabled.
  const Mode mode = !settings.enable ? Mode::Off : settings.pac ? Mode::Pac : Mode::Manual;
  sysopt.records.proxy = sysproxy::Sysproxy{settings.host, settings.bypass, mixed_port, mode == Mode::Manual};
  sysopt.records.pac =
      sysproxy::Autoproxy{fmt::format("http://{}:{}/commands/pac", settings.host, server_port), mode == Mode::Pac};
  sysproxy::GuardType target;
  if (settings.guard && mode == Mode::Manual) target = sysopt.records.proxy;
  if (settings.guard && mode == Mode::Pac) target = sysopt.records.pac;
  sysproxy::Sysproxy proxy = sysopt.records.proxy;
  sysproxy::Autoproxy pac = sysopt.records.pac;

  auto guard_held = co_await sysopt.guard_lock.lock();
  // Must be read before stop(), or the failure paths could not tell whether there was a running
  // guard to restore.
  const bool was_active = sysopt.guard.state() != sysproxy::GuardState::Stopped;
  sysopt.guard.stop();
  // Waits for the guard task to go idle, up to the limit, because a guard still at work could
  // write the old setting back over the new one.
  co_await sysproxy::GuardMonitor::wait_stopped(sysopt.guard.subscribe_idle(), sysopt::kGuardWaitLimit);
  WriteOutcome outcome;
  try {
    outcome = co_await write_on_blocking_thread(proxy, pac, mode);
  } catch (const std::exception& e) {
    // An exception counts as a write of which nothing landed. It is only turned into an outcome
    // here, because co_await is not allowed inside a handler; the guard is restored further down.
    outcome = WriteOutcome{Error::from_exception(e, "the system proxy write task did not finish"), false};
  }
  if (outcome.result.ok()) {
    // The guard gets its new target only after the write succeeded; until then it keeps the
    // previous one.
    sysopt.guard.set_guard_type(std::move(target));
    co_return Status{};
  }
  if (outcome.first_succeeded) {
    co_await sysopt::restore_guard(sysopt.guard, true, was_active);
    proxy.enable = false;
    pac.enable = false;
    // A failed turn-off is only logged, so the caller still gets the write failure that caused it.
    if (Status off = co_await sysopt::turn_off(proxy, pac); !off.ok()) {
      QN_LOG_WARN(LogCategory::Core, "failed to force the system proxy off after a partial write: {:#}", off.error());
    }
    Error failure = std::move(outcome.result).error();
    failure.context(std::string(kPartialApplyText));
    // The marker lets callers such as combine_rollback_failure() recognise a partial write without
    // searching the text.
    co_return std::move(failure).with(PartialApplyError{});
  }
  co_await sysopt::restore_guard(sysopt.guard, false, was_active);
  co_return outcome.result;
}

}  // namespace

runtime::Task<Status> apply(FailedOperation operation) {
  Sysopt& sysopt = Sysopt::global();
  Status result;
  {
    // The inner block releases records_lock before the outcome is recorded, so notification work
    // does not run under it.
    auto records_held = co_await sysopt.records_lock.lock();
    result = co_await apply_locked(sysopt);
  }
  record_sysproxy_failure(result, operation);
  co_return result;
}

runtime::Task<Status> run_in_span(FailedOperation operation) {
  brookwend::Span span("apply", kLogModule, logging::Level::Info);
  QN_LOG_DEBUG(LogCategory::Core, "apply route=Local");
  co_return co_await apply(operation);
}

runtime::Task<runtime::MutexGuard> takeover() { co_return co_await control_mutex().lock(); }

// The control lock is released when this coroutine returns; a caller that must hold it longer
// takes it through takeover().
runtime::Task<bool> lock() {
  auto held = co_await takeover();
  co_return co_await Sysopt::global().stop_guard_and_wait();
}

runtime::Task<Status> refresh_guard() {
  const bool stopped_in_time = co_await lock();
  (void)stopped_in_time;  // the refresh goes on either way
  const bool active_or_off = co_await Sysopt::global().refresh_guard();
  // Guard failures are dropped only when the refresh reports the guard as active or switched off;
  // otherwise they stay listed.
  if (active_or_off) notification::clear_guard_failures();
  co_return Status{};
}

Error classify_clear_failure(Error failure) {
  const auto* error = failure.find<sysproxy::SysproxyError>();
  // Only a SystemCall error gets the SystemCallFailed marker, which is what makes it worth a
  // retry; any other error passes through unchanged.
  if (error == nullptr || error->kind != sysproxy::SysproxyErrorKind::SystemCall) return failure;
  return layer_sysproxy_failure(std::move(failure), SysproxyFailure{SysproxyFailureKind::SystemCallFailed, {}});
}

runtime::Task<Status> clear_inner() {
  brookwend::Span span("clear_inner", kLogModule, logging::Level::Info);
  QN_LOG_DEBUG(LogCategory::Core, "clear_inner route=Local");
  Status reset = co_await Sysopt::global().reset();
  if (reset.ok()) co_return reset;
  co_return classify_clear_failure(std::move(reset).error());
}

runtime::Task<Status> retry_operation(FailedOperation operation) {
  auto attempt = [](std::uint64_t number) -> runtime::Task<Status> {
    Status cleared = co_await clear_inner();
    if (cleared.ok()) co_return cleared;
    const auto* failure = cleared.error().find<SysproxyFailure>();
    // Trying again is useful only for failed system calls; permanent() marks everything else so
    // that the retry loop gives up at once.
    if (failure == nullptr || failure->kind != SysproxyFailureKind::SystemCallFailed)
      co_return task::permanent(std::move(cleared).error());
    // number starts at 0: tries 0 and 1 log "attempt 1/3" and "attempt 2/3", while try 2 is the
    // last and returns without announcing a retry.
    if (number + 1 < kAttempts) {
      QN_LOG_WARN(LogCategory::Core, "clearing the system proxy failed (attempt {}/{}); retrying: {:#}", number + 1,
                  kAttempts, cleared.error());
    }
    co_return cleared;
  };
  Status result = co_await task::retry(task::RetryPolicy{kAttempts, std::chrono::milliseconds(100)}, attempt);
  // Recorded once, after the last try, so failures that a later try overcomes do not show up as
  // pending.
  if (!result.ok() && is_sysproxy_failure(result.error())) record_sysproxy_failure(result, operation);
  co_return result;
}

void record_sysproxy_failure(const Status& outcome, FailedOperation operation) {
  if (outcome.ok()) {
    notification::resolve_pending_failures(operation);
    return;
  }
  const auto* failure = outcome.error().find<SysproxyFailure>();
  if (failure == nullptr) return;
  notification::record_pending_failure(operation, std::string(failure->code()), outcome.error().chain());
}

Error combine_rollback_failure(Error operation, Error rollback) {
  // Read before either error is moved from. The error that is not kept survives only as text and
  // loses its marker, which is why the marker is added again below.
  const bool marked = operation.is<PartialApplyError>() || rollback.is<PartialApplyError>();
  Error combined = [&] {
    // The operation's error stays the base unless only the rollback carries a SysproxyFailure. For
    // example, a plain operation error with a failed system call in the rollback keeps the
    // rollback's error, so its code can still be found.
    if (is_sysproxy_failure(operation) || !is_sysproxy_failure(rollback)) {
      std::string text = fmt::format("the rollback that followed also failed: {}", rollback.chain());
      return std::move(operation).context(std::move(text));
    }
    std::string text = fmt::format("this rollback followed an earlier failure: {}", operation.chain());
    return std::move(rollback).context(std::move(text));
  }();
  if (marked && !combined.is<PartialApplyError>()) {
    combined.context(std::string(kPartialApplyText));
    return std::move(combined).with(PartialApplyError{});
  }
  return combined;
}

runtime::Task<bool> written() {
  Sysopt& sysopt = Sysopt::global();
  // Taken so that the two flags are not read while apply() is replacing the records.
  auto records_held = co_await sysopt.records_lock.lock();
  co_return sysopt.records.proxy.enable || sysopt.records.pac.enable;
}

runtime::Task<Status> clear_left_setting() {
  Draft<IKestrin> layer = co_await Config::kestrin();
  Settings settings = read_settings(*layer.latest());
  const std::uint16_t mixed_port = co_await mixed_port::current_mixed_port();
  auto read = [] { return SystemSetting{sysproxy::Sysproxy::read_registry(), sysproxy::Autoproxy::read_registry()}; };
  SystemSetting current = co_await runtime::spawn_blocking(std::move(read));
  const bool manual = current.proxy.ok() && current.proxy->enable && current.proxy->host == settings.host &&
                      current.proxy->port == mixed_port;
  const bool pac = current.pac.ok() && current.pac->enable && is_own_pac(current.pac->url, settings.host);
  if (!manual && !pac) co_return Status{};
  QN_LOG_INFO(LogCategory::Core, "the system proxy still points at this client; clearing it until the core is ready");
  co_return co_await retry_operation();
}

}  // namespace proxy_control
