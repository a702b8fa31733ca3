/*
 * Runs one coroutine per stream request and picks by kind what it sends. Traffic, memory and
 * connections share a timer loop that builds a fresh JSON message per period; logs wait on a
 * bounded channel filled by a log subscription. A stream ends when a send returns false or its
 * wait reports an error. The memory stream also stores its figure in Statistics, where the
 * connections stream reads it.
 */
#include "mihomo_standin/streams.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "mihomo_standin/json_text.hpp"

namespace standin {
namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

// Completions hand back the error code as a value, so a cancelled wait ends the loop without an
// exception.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kLogBuffer = 1024;

// Sends `make()` at a fixed period, the first after `first_delay`.
template <class Make>
asio::awaitable<void> periodic(std::chrono::milliseconds first_delay, std::chrono::milliseconds period, Make make,
                               MessageSender& send) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now() + first_delay;
  for (;;) {
    timer.expires_at(next);
    auto [ec] = co_await timer.async_wait(kUseTuple);
    if (ec) co_return;
    if (!co_await send(json_text(make()))) co_return;
    // Counts from the planned time, not from now, so slow sends do not shift the schedule; a
    // deadline already past fires at once.
    next += period;
  }
}

// Structured messages write warning as "warn"; other levels keep their names.
std::string_view structured_level(Level level) { return level == Level::warning ? "warn" : level_name(level); }

asio::awaitable<void> logs(Engine& engine, StreamSpec spec, MessageSender& send) {
  using Channel = asio::experimental::channel<void(boost::system::error_code, std::string)>;
  Channel channel(co_await asio::this_coro::executor, kLogBuffer);
  // Unsubscribes however the coroutine ends, also when its frame is dropped.
  struct Subscription {
    Log& log;
    int id;
    ~Subscription() { log.unsubscribe(id); }
  };
  // Declared after channel, so it is destroyed first and the callback is gone before the channel
  // it refers to.
  Subscription subscription{
      engine.log(), engine.log().subscribe([&channel, spec](const LogEvent& event) {
        // Relies on the order of the levels: with a spec of warning, events that compare lower are
        // dropped. Fatal events are dropped at any level.
        if (spec.level == Level::silent || event.level < spec.level || event.level == Level::fatal) return;
        json::object message;
        if (spec.structured) {
          message = {{"time", clock_time(event.time)},
                     {"level", structured_level(event.level)},
                     {"message", event.message},
                     {"fields", json::array{}}};
        } else {
          message = {{"type", level_name(event.level)}, {"payload", event.message}};
        }
        // A full buffer drops the new event, as the core does.
        channel.try_send(boost::system::error_code{}, json_text(message));
      })};
  for (;;) {
    auto [ec, text] = co_await channel.async_receive(kUseTuple);
    if (ec) break;
    bool sent = co_await send(std::move(text));
    if (!sent) break;
  }
}

}  // namespace

asio::awaitable<void> run_stream(Engine& engine, StreamSpec spec, MessageSender send) {
  switch (spec.kind) {
    case StreamKind::traffic: {
      auto& stats = engine.statistics();
      co_await periodic(
          1000ms, 1000ms,
          [&stats] {
            return json::object{{"up", stats.upload_rate()},
                                {"down", stats.download_rate()},
                                {"upTotal", stats.upload_total()},
                                {"downTotal", stats.download_total()}};
          },
          send);
      co_return;
    }
    case StreamKind::memory: {
      auto& stats = engine.statistics();
      bool first = true;
      co_await periodic(
          1000ms, 1000ms,
          [&stats, &first] {
            // The first message reports 0 and real readings start with the second. The flag lives
            // in this frame, which stays suspended while periodic runs.
            std::uint64_t inuse = first ? 0 : Statistics::resident_memory();
            first = false;
            stats.set_memory_sample(inuse);
            return json::object{{"inuse", inuse}, {"oslimit", 0}};
          },
          send);
      co_return;
    }
    case StreamKind::connections: {
      auto& stats = engine.statistics();
      auto& table = engine.connections();
      co_await periodic(
          0ms, spec.interval, [&] { return table.snapshot(stats.memory_sample()); }, send);
      co_return;
    }
    case StreamKind::logs:
      co_await logs(engine, spec, send);
      co_return;
  }
}

}  // namespace standin
