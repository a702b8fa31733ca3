#pragma once

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "mihomo_standin/api.hpp"

namespace standin {

// Delivers one message; false once the peer is gone.
using MessageSender = std::function<boost::asio::awaitable<bool>(std::string)>;

// Feeds a stream endpoint at the core's cadence until a send fails:
// /traffic and /memory every second (the first after a second), /logs per
// event without backlog, /connections at once and then every interval.
boost::asio::awaitable<void> run_stream(Engine& engine, StreamSpec spec, MessageSender send);

}  // namespace standin
