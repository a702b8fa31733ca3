/*
 * Drives one countdown from its command queue, with the armed timer held as an owned task in a
 * local that is empty while idle. A turn takes a queued command before it waits, so a Cancel
 * already queued wins over a timer that has ended too.
 */
#include "task/countdown.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <optional>

#include "runtime/runtime_handle.hpp"

namespace task {
namespace {

using boost::asio::experimental::awaitable_operators::operator||;

struct Armed {
  CountdownToken token;
  runtime::TaskHandle<void> timer;
};

runtime::Task<void> run_countdown(Countdown countdown) {
  std::optional<Armed> armed;
  for (;;) {
    std::optional<CountdownCommand> command = countdown.commands.try_recv();
    bool timer_ended = false;
    if (!command) {
      if (!armed) {
        command = co_await countdown.commands.recv();
        if (!command) co_return;
      } else {
        auto first = co_await (countdown.commands.recv() || armed->timer.join());
        if (first.index() == 0) {
          command = std::get<0>(std::move(first));
          if (!command) co_return;
        } else {
          // A timer task that failed, say by throwing, disarms without running the action.
          timer_ended = std::get<1>(first).ok();
          if (!timer_ended) armed.reset();
        }
      }
    }
    if (timer_ended) {
      CountdownToken token = armed->token;
      armed.reset();
      // Awaited in the loop itself, so commands sent meanwhile stay queued until the action
      // returns.
      co_await countdown.action(token);
      continue;
    }
    if (!command) continue;
    if (std::holds_alternative<Cancel>(*command)) {
      armed.reset();
      continue;
    }
    CountdownToken token = std::get<Start>(*command).token;
    if (armed || !countdown.accepts(token)) continue;
    // The timer task gets its own copy of the factory, so nothing it uses
    // goes away with this frame while it unwinds.
    armed = Armed{token, runtime::spawn_owned(countdown.timer)};
  }
}

}  // namespace

// Moves everything into the coroutine's frame, so the caller's object need not outlive the task.
runtime::Task<void> Countdown::run() && { return run_countdown(std::move(*this)); }

}  // namespace task
