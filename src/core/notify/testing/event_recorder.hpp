#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/notify/handle.hpp"

namespace handle::testing {

// Installs itself as the event sink of the application handle for its
// lifetime and records the names of the events the back end emits.
class EventRecorder {
 public:
  EventRecorder() {
    Handle::global().set_event_sink([this](const KestrinEventPayloads& event) {
      std::lock_guard guard(lock_);
      names_.emplace_back(event_name(event));
      arrived_.notify_all();
    });
  }
  ~EventRecorder() { Handle::global().set_event_sink({}); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // The names so far, once `count` have arrived or `limit` has passed.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock guard(lock_);
    arrived_.wait_for(guard, limit, [&] { return names_.size() >= count; });
    return names_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> names_;
};

}  // namespace handle::testing
