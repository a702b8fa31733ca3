/*
 * Gathers refresh requests into a shared queue and emits them from one delayed task. The request
 * that finds the queue empty starts the task, later ones only add their kind, and the task takes
 * the whole queue before it emits.
 */
#include "core/notify/announce.hpp"

#include <chrono>
#include <mutex>
#include <vector>

#include "core/notify/handle.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"

namespace announce {
namespace {

constexpr auto kGatherTime = std::chrono::milliseconds(20);

struct Pending {
  std::mutex lock;  // guards kinds only; never held across a suspension
  std::vector<RefreshKind> kinds;
};

Pending& pending() {
  static Pending state;
  return state;
}

handle::KestrinEventPayloads event_for(RefreshKind kind) {
  switch (kind) {
    case RefreshKind::ClashConfig:
      return handle::RefreshClashConfig{};
    case RefreshKind::KestrinConfig:
      return handle::RefreshKestrinConfig{};
    case RefreshKind::Profiles:
      return handle::RefreshProfiles{};
    case RefreshKind::ProxyConfig:
      return handle::RefreshProxyConfig{};
  }
  return handle::RefreshProxyConfig{};
}

runtime::Task<void> emit_after_gathering() {
  co_await runtime::sleep(kGatherTime);
  std::vector<RefreshKind> kinds;
  {
    std::lock_guard guard(pending().lock);
    // The swap empties the queue under the lock, so a request that arrives during the emitting
    // counts as the first again and starts its own task.
    kinds.swap(pending().kinds);
  }
  for (RefreshKind kind : kinds) handle::Handle::global().emit_event(event_for(kind));
}

}  // namespace

void request_refresh(RefreshKind kind) {
  {
    std::lock_guard guard(pending().lock);
    std::vector<RefreshKind>& kinds = pending().kinds;
    for (RefreshKind queued : kinds) {
      if (queued == kind) return;
    }
    kinds.push_back(kind);
    // ClashConfig, Profiles and ClashConfig within 20 ms start one task and give two events.
    if (kinds.size() > 1) return;
  }
  runtime::RuntimeHandle::global().spawn(emit_after_gathering());
}

}  // namespace announce
