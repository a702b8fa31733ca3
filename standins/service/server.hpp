#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/pipe_listener.hpp"
#include "standins/service/service_api.hpp"

namespace service_standin {

// Serves HTTP/1.1 on every accepted connection of the listener, one request
// after the other per connection, until the listener closes.
boost::asio::awaitable<void> serve(platform::PipeListener& listener, ServiceApi& api);

}  // namespace service_standin
