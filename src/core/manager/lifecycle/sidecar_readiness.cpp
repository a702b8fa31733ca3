#include <array>

#include <fmt/format.h>

#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "platform/signal_name.hpp"
#include "runtime/timeout.hpp"
#include "task/retry.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::state";

// How the core ended, in the words of its exit line: the code, or the
// signal by number and name.
std::string exit_cause(const platform::ProcessExit& exit) {
  if (exit.code) return fmt::format(" (code {})", *exit.code);
  if (!exit.signal) return {};
  std::string name = platform::signal_name(*exit.signal);
  if (name.empty()) return fmt::format(" (signal {})", *exit.signal);
  return fmt::format(" (signal {}, {})", *exit.signal, name);
}

// Most cores answer within a few dozen milliseconds: the first probes follow
// each other closely, then the pauses grow to the configured delay.
constexpr std::array<std::chrono::nanoseconds, 4> kReadinessRamp{
    std::chrono::milliseconds(5), std::chrono::milliseconds(10), std::chrono::milliseconds(20),
    std::chrono::milliseconds(50)};

}  // namespace

// Probes GET /version until one answer comes back: at once, then after the
// ramp's pauses, then `readiness_delay` apart, at most `readiness_attempts`
// probes. The core's line that its API listens, or its end, cuts the pause
// short, so a ready core is seen at once rather than on the next probe; a
// core that has exited will never answer, so its end stops the wait.
runtime::Task<Status> CoreLifecycleManager::wait_sidecar_ready(platform::ChildProcess child,
                                                               std::shared_ptr<runtime::Notify> announced) {
  const auto& timings = options_.timings;
  if (timings.readiness_attempts == 0) {
    co_return Error("sidecar readiness was configured with no attempts").context("Mihomo API did not become ready");
  }
  auto client = options_.mihomo;
  std::uint32_t count = timings.readiness_attempts;
  auto probe = [&](std::uint64_t attempt) -> runtime::Task<Status> {
    if (auto exit = child.try_wait()) {
      co_return task::permanent(Error("the sidecar core exited before its API answered" + exit_cause(*exit)));
    }
    auto version = co_await runtime::timeout(timings.probe_limit, client->get_version());
    if (version.ok()) co_return Status{};
    Error failure = version.error().is<runtime::TimedOut>() ? Error("Mihomo readiness probe timed out")
                                                            : std::move(version).error();
    QN_LOG_DEBUG(LogCategory::Core, "sidecar readiness probe {}/{} failed: {:#}", attempt + 1, count, failure);
    co_return failure;
  };
  const task::RetryPolicy policy{count, timings.readiness_delay, kReadinessRamp};
  Status result = co_await probe(0);
  for (std::uint64_t attempt = 1; attempt < count; ++attempt) {
    if (result.ok() || result.error().is<task::Permanent>()) break;
    const auto pause = std::chrono::duration_cast<runtime::Duration>(task::retry_pause(policy, attempt));
    auto woken = announced->notified();
    (void)co_await runtime::timeout(pause, std::move(woken));
    result = co_await probe(attempt);
  }
  if (!result.ok()) co_return std::move(result).error().context("Mihomo API did not become ready");
  co_return Status{};
}

}  // namespace manager
