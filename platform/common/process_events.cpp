#include "platform/common/process_events.hpp"

#include <boost/asio/post.hpp>

namespace platform {
namespace asio = boost::asio;

namespace detail {

asio::awaitable<void> deliver_lines(std::shared_ptr<ProcessEventSink> sink, OutputStream stream,
                                    std::vector<std::string>& lines) {
  for (auto& line : lines) {
    if (sink->discarding) co_return;
    ProcessEvent event = OutputLine{stream, std::move(line)};
    co_await send_event(*sink, std::move(event));
  }
}

}  // namespace detail

ProcessEvents& ProcessEvents::operator=(ProcessEvents&& other) noexcept {
  if (this != &other) {
    release();
    io_ = std::move(other.io_);
    finished_ = other.finished_;
  }
  return *this;
}

ProcessEvents::~ProcessEvents() { release(); }

void ProcessEvents::release() {
  if (!io_) return;
  // On the strand, so no pipe reader is between its check and its send:
  // pending sends are cancelled and later ones see the closed channel.
  auto strand = io_->strand;
  asio::post(strand, [io = std::move(io_)] {
    io->discarding = true;
    io->events.cancel();
    io->events.close();
  });
}

asio::awaitable<std::optional<ProcessEvent>> ProcessEvents::next() {
  if (finished_ || !io_) co_return std::nullopt;
  auto [ec, event] = co_await io_->events.async_receive(detail::kProcessTuple);
  if (ec) {
    if (ec != asio::error::operation_aborted) finished_ = true;
    co_return std::nullopt;
  }
  if (std::holds_alternative<ProcessExit>(event)) finished_ = true;
  co_return std::move(event);
}

}  // namespace platform
