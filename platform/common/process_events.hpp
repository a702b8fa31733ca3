#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/child_process.hpp"

namespace platform::detail {

using EventChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, ProcessEvent)>;

// The event stream side of a started process's I/O, on one strand: what the
// output readers and the exit watch hand to the stream's reader. Each
// platform's process I/O extends it with its pipes and its exit watch.
struct ProcessEventSink {
  static constexpr std::size_t kEventBuffer = 64;

  explicit ProcessEventSink(const boost::asio::any_io_executor& executor)
      : strand(boost::asio::make_strand(executor)), events(strand, kEventBuffer) {}

  boost::asio::strand<boost::asio::any_io_executor> strand;
  EventChannel events;
  bool discarding = false;  // the event stream was dropped
};

inline constexpr auto kProcessTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// Hands one event to the stream's reader; the wait is the back-pressure that
// slows a talkative process down to the reader's pace. Callers pass a named
// event: g++ 12 relocates class prvalues inside a co_await expression bitwise,
// which breaks strings.
inline auto send_event(ProcessEventSink& sink, ProcessEvent&& event) {
  return sink.events.async_send(boost::system::error_code{}, std::move(event), kProcessTuple);
}

// The lines, one event each, until the stream is dropped.
boost::asio::awaitable<void> deliver_lines(std::shared_ptr<ProcessEventSink> sink, OutputStream stream,
                                           std::vector<std::string>& lines);

}  // namespace platform::detail
