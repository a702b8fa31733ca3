#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "error/result.hpp"
#include "platform/child_process.hpp"
#include "service-ipc/core_execution.hpp"

namespace service_standin {

// The core the service runs: started under the core-execution lock, which it
// holds until the core is stopped, and started again when it crashes.
class CoreRunner {
 public:
  explicit CoreRunner(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  // Fails with the lock's refusal when another party owns core execution.
  Status start(platform::ProcessCommand command);
  boost::asio::awaitable<void> stop();

  bool running() const { return child_.has_value(); }
  std::optional<std::uint32_t> pid() const;
  std::optional<std::uint64_t> started_at() const { return started_at_; }
  std::uint32_t restart_count() const { return restart_count_; }
  const std::optional<std::string>& last_exit_reason() const { return last_exit_reason_; }
  std::optional<std::uint64_t> last_recovery_at() const { return last_recovery_at_; }
  const std::deque<std::string>& logs() const { return logs_; }

 private:
  Status spawn();
  boost::asio::awaitable<void> supervise(std::uint64_t run, platform::ProcessEvents events);

  boost::asio::any_io_executor executor_;
  platform::ProcessCommand command_;
  std::optional<tarnwell_service_ipc::execution::CoreExecutionGuard> guard_;
  std::optional<platform::ChildProcess> child_;
  std::uint64_t run_ = 0;
  bool stopping_ = false;
  std::optional<std::uint64_t> started_at_;
  std::uint32_t restart_count_ = 0;
  std::optional<std::string> last_exit_reason_;
  std::optional<std::uint64_t> last_recovery_at_;
  std::deque<std::string> logs_;
};

// Milliseconds since 1970.
std::uint64_t unix_millis();

}  // namespace service_standin
