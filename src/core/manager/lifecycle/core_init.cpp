#include <fmt/format.h>

#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/manager/lifecycle/mixed_port_fallback.hpp"
#include "brookwend/span.hpp"
#include "logging/log.hpp"
#include "task/retry.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager";
constexpr std::uint64_t kInitAttempts = 4;

}  // namespace

runtime::Task<Result<bool>> CoreLifecycleManager::init() {
  brookwend::Span span("init", kLogModule, logging::Level::Info);
  if (auto blocked = port::mixed_port_fallback_error()) {
    co_return Error(fmt::format("core startup blocked after mixed proxy port fallback failure: {}", *blocked));
  }
  co_return co_await task::retry(task::RetryPolicy{kInitAttempts, std::chrono::nanoseconds(0)},
                                 [this](std::uint64_t attempt) { return init_attempt(attempt); });
}

runtime::Task<Result<bool>> CoreLifecycleManager::init_attempt(std::uint64_t attempt) {
  // A running configuration update is not waited for: it counts as a failed
  // attempt, so a launch start and an update never run side by side.
  Status started;
  {
    auto update = CoreManager::global().begin_update();
    if (update.ok()) {
      started = co_await start_core();
    } else {
      started = std::move(update).error();
    }
  }
  if (started.ok()) {
    port::announce_mixed_port_fallback();
    co_return running_mode() != RunningMode::NotRunning;
  }
  Error failure = std::move(started).error();
  if (attempt + 1 >= kInitAttempts || running_mode() != RunningMode::NotRunning) {
    port::announce_mixed_port_fallback();
    co_return task::permanent(std::move(failure));
  }
  auto moved = co_await port::resolve_mixed_port_fallback();
  if (!moved.ok()) {
    port::set_mixed_port_fallback_error(moved.error());
    co_return task::permanent(std::move(failure).context(
        fmt::format("the mixed proxy port fallback did not rescue core startup: {:#}", moved.error())));
  }
  if (!*moved) {
    port::announce_mixed_port_fallback();
    co_return task::permanent(std::move(failure));
  }
  QN_LOG_WARN(LogCategory::Core, "Retrying core startup after mixed proxy port fallback ({}/{}): {:#}", attempt + 1,
              kInitAttempts - 1, failure);
  // The start's own retries may have marked E as final for them; whether the
  // launch start tries again is decided here, and the next attempt's result
  // replaces this one, so its text is all it needs to carry.
  co_return task::transient(Error(failure.chain()));
}

}  // namespace manager
