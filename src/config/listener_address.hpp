#pragma once

#include <vector>

#include <boost/asio/ip/address.hpp>

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace port {

// Where a core configuration's proxy listeners listen: 127.0.0.1 unless
// "allow-lan" is true; with it, "bind-address" ("*", missing or empty: 0.0.0.0
// and, unless "ipv6" is false, ::; "localhost" in any case: 127.0.0.1; else
// one IP address, brackets allowed), or "invalid bind-address {}".
Result<std::vector<boost::asio::ip::address>> listener_bind_address(const yaml::Mapping& config);

}  // namespace port
