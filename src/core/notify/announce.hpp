#pragma once

#include <cstdint>

// Refresh requests to the front end, gathered so that a burst of changes
// makes one refresh of each kind.
namespace announce {

enum class RefreshKind : std::uint8_t { ClashConfig = 0, KestrinConfig = 1, Profiles = 2, ProxyConfig = 3 };

// Queues the kind unless it is queued already; 20 ms after the first queued
// kind every queued kind is emitted once, in the order queued. Runs the
// wait on the process's main runtime (else the caller's). Never fails.
void request_refresh(RefreshKind kind);

}  // namespace announce
