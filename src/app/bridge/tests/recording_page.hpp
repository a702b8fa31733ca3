#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/bridge/bridge.hpp"

// Test support: a page that keeps every message the client posted, in order.
namespace bridge_testing {

class RecordingPage final : public bridge::PageSink {
 public:
  void post(std::string message) override;

  std::vector<std::string> messages() const;
  // Waits until `count` messages came or `limit` passed; the messages so far.
  // The limit only ends a wait that failed: it is wide enough for a machine
  // whose every core is busy.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;
};

}  // namespace bridge_testing
