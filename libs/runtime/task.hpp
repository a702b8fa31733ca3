#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace runtime {

// The coroutine type of all client logic. A Task runs on the runtime once it
// is awaited or spawned; awaiting it from another Task runs it inline.
template <class T = void>
using Task = boost::asio::awaitable<T>;

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

}  // namespace runtime
