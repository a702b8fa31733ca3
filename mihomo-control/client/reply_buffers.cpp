/*
 * Keeps a few large string buffers under a mutex so that their allocations can be reused.
 */
#include "mihomo-control/client/reply_buffers.hpp"

#include <algorithm>
#include <utility>

namespace mihomo {

std::string ReplyBuffers::take(std::size_t expected) {
  if (expected != 0 && expected < kMinBytes) return {};
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  const auto by_room = [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); };
  auto chosen = std::max_element(kept_.begin(), kept_.end(), by_room);
  // With 2 MiB and 8 MiB kept, expecting 1.5 MiB moves the choice from 8 to 2; expecting 16 MiB
  // fits neither and stays at 8.
  for (auto it = kept_.begin(); expected != 0 && it != kept_.end(); ++it) {
    if (it->capacity() >= expected && it->capacity() < chosen->capacity()) chosen = it;
  }
  std::string out = std::move(*chosen);
  kept_.erase(chosen);
  return out;
}

void ReplyBuffers::give_back(std::string&& buffer) {
  if (buffer.capacity() < kMinBytes) return;
  // Clearing drops the text but leaves the capacity.
  buffer.clear();
  std::lock_guard lock(mutex_);
  if (kept_.size() < kMaxKept) kept_.push_back(std::move(buffer));
}

}  // namespace mihomo
