#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/error_code.hpp>

// Name lookups as the core's resolver makes them: an address is its own
// answer, lookups of one name at the same time share one query, and an answer
// is kept for a minute. Queries run on threads of their own, so a name that
// takes long to fail (the delay tests' test URLs on a machine without DNS)
// holds up no connection to another name.
//
//   NameLookup names(io.get_executor());
//   auto answer = co_await names.endpoints("example.com", 443);
//   if (answer.error) ...;  // answer.error.message() as the core prints it
//   co_await asio::async_connect(socket, answer.endpoints, ...);
namespace standin {

struct LookupAnswer {
  boost::system::error_code error;
  std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

class NameLookup {
 public:
  // `io` is the core's one I/O thread: answers are taken and awaited there.
  explicit NameLookup(boost::asio::any_io_executor io);
  // Waits for queries still running (a lookup cannot be abandoned).
  ~NameLookup();

  boost::asio::awaitable<LookupAnswer> endpoints(std::string host, unsigned short port);

 private:
  struct Query;
  struct Kept {
    std::vector<boost::asio::ip::address> addresses;
    std::chrono::steady_clock::time_point until;
  };

  boost::asio::awaitable<LookupAnswer> addresses_of(const std::string& host);

  boost::asio::any_io_executor io_;
  boost::asio::thread_pool threads_;
  std::map<std::string, std::shared_ptr<Query>> running_;
  std::map<std::string, Kept> kept_;
};

}  // namespace standin
