#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error/result.hpp"

namespace standin {

class NameLookup;

// Attached to a fetch error when the deadline passed.
struct TimedOut {};

struct FetchOptions {
  bool head = false;  // HEAD instead of GET (delay tests)
  std::chrono::milliseconds timeout{5000};
  bool time_second_request = false;  // unified-delay: time a repeat on the same connection
};

struct FetchReply {
  unsigned status = 0;
  std::string body;
  std::string subscription_userinfo;    // header of subscription servers
  std::chrono::milliseconds elapsed{};  // from before the dial to the response head
};

// One direct HTTP/1.1 request (http or https), redirects not followed, the
// whole exchange bounded by the timeout; its host looked up through `names`.
boost::asio::awaitable<Result<FetchReply>> fetch(NameLookup& names, std::string url, FetchOptions options);

}  // namespace standin
