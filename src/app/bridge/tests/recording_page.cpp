/*
 * Keeps posted messages under one lock and wakes waiting tests whenever another arrives.
 */
#include "app/bridge/tests/recording_page.hpp"

namespace bridge_testing {

void RecordingPage::post(std::string message) {
  {
    std::lock_guard guard(lock_);
    messages_.push_back(std::move(message));
  }
  arrived_.notify_all();
}

std::vector<std::string> RecordingPage::messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

std::vector<std::string> RecordingPage::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  // The predicate is checked first, so messages posted before the wait also count.
  arrived_.wait_for(guard, limit, [&] { return messages_.size() >= count; });
  return messages_;
}

}  // namespace bridge_testing
