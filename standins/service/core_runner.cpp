/*
 * Starts a core process and keeps it running. start() takes the execution lock and spawns; each
 * spawn launches a supervise() coroutine that collects output, waits for the end and spawns again
 * after a pause. The members have no lock of their own, so calls must not overlap work on the
 * executor, and the runner must outlive its coroutines.
 */
#include "standins/service/core_runner.hpp"

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace service_standin {
namespace asio = boost::asio;
namespace {

constexpr std::size_t kKeptLogLines = 500;
constexpr auto kRestartPause = std::chrono::milliseconds(200);

std::string exit_reason(const platform::ProcessExit& exit) {
  if (exit.code) return fmt::format("core exited with code {}", *exit.code);
  if (exit.signal) return fmt::format("core ended by signal {}", *exit.signal);
  return "core ended";
}

}  // namespace

std::uint64_t unix_millis() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

std::optional<std::uint32_t> CoreRunner::pid() const {
  if (!child_) return std::nullopt;
  return child_->id();
}

Status CoreRunner::start(platform::ProcessCommand command) {
  QN_TRY(auto guard, tarnwell_service_ipc::execution::acquire_core_execution());
  guard_.emplace(std::move(guard));
  command_ = std::move(command);
  stopping_ = false;
  auto spawned = spawn();
  // With no core running the lock must not stay held.
  if (!spawned.ok()) guard_.reset();
  return spawned;
}

Status CoreRunner::spawn() {
  command_.capture_output = true;
  QN_TRY(auto spawned, platform::spawn_process(executor_, command_));
  child_ = spawned.process;
  started_at_ = unix_millis();
  // Each supervisor remembers its run number. After start (1), stop (2) and start (3), supervisor
  // 1 sees that it is outdated and leaves the new core alone.
  asio::co_spawn(executor_, supervise(++run_, std::move(spawned.events)), asio::detached);
  return {};
}

asio::awaitable<void> CoreRunner::supervise(std::uint64_t run, platform::ProcessEvents events) {
  std::optional<platform::ProcessExit> exit;
  // Reads on until the events end, not just until the exit, so output that arrives after it is
  // kept too.
  while (auto event = co_await events.next()) {
    if (auto* line = std::get_if<platform::OutputLine>(&*event)) {
      logs_.push_back(line->bytes);
      if (logs_.size() > kKeptLogLines) logs_.pop_front();
    }
    if (auto* ended = std::get_if<platform::ProcessExit>(&*event)) exit = *ended;
  }
  if (run != run_ || stopping_) co_return;
  last_exit_reason_ = exit ? exit_reason(*exit) : "core ended";
  child_.reset();
  asio::steady_timer pause(executor_, kRestartPause);
  co_await pause.async_wait(asio::use_awaitable);
  // Checked again because stop() may have run during the pause.
  if (run != run_ || stopping_) co_return;
  ++restart_count_;
  last_recovery_at_ = unix_millis();
  // A failed respawn ends the attempts and gives up the lock.
  if (!spawn().ok()) guard_.reset();
}

asio::awaitable<void> CoreRunner::stop() {
  stopping_ = true;
  ++run_;
  if (child_) {
    // A copy, because child_ is cleared before the wait so that running() turns false at once.
    platform::ChildProcess child = *child_;
    child_.reset();
    (void)child.kill();
    co_await child.wait();
  }
  started_at_.reset();
  // Released only after the process has ended, so the next holder doesn't overlap with it.
  guard_.reset();
}

}  // namespace service_standin
