#include <fmt/format.h>

#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/timeout.hpp"
#include "task/retry.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::state";

}  // namespace

// Probes GET /version until one answer comes back. A core that has exited
// will never answer, so its end stops the wait at once instead of probing
// on to the last attempt.
runtime::Task<Status> CoreLifecycleManager::wait_sidecar_ready(platform::ChildProcess child) {
  const auto& timings = options_.timings;
  if (timings.readiness_attempts == 0) {
    co_return Error("sidecar readiness was configured with no attempts").context("Mihomo API did not become ready");
  }
  auto client = options_.mihomo;
  std::uint32_t count = timings.readiness_attempts;
  auto probe = [&](std::uint64_t attempt) -> runtime::Task<Status> {
    if (auto exit = child.try_wait()) {
      co_return task::permanent(
          Error(fmt::format("the sidecar core exited before its API answered (code {})", exit->code.value_or(-1))));
    }
    auto version = co_await runtime::timeout(timings.probe_limit, client->get_version());
    if (version.ok()) co_return Status{};
    Error failure = version.error().is<runtime::TimedOut>() ? Error("Mihomo readiness probe timed out")
                                                            : std::move(version).error();
    QN_LOG_DEBUG(LogCategory::Core, "sidecar readiness probe {}/{} failed: {:#}", attempt + 1, count, failure);
    co_return failure;
  };
  auto result = co_await task::retry(task::RetryPolicy{count, timings.readiness_delay}, probe);
  if (!result.ok()) co_return std::move(result).error().context("Mihomo API did not become ready");
  co_return Status{};
}

}  // namespace manager
