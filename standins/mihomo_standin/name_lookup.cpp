/*
 * Turns a host and port into TCP endpoints without blocking the I/O thread. A literal address is
 * answered at once; other names go to the kept answers, then to a query already running, and only
 * then to a new one on threads_. The worker touches neither map: it posts its result back to io_,
 * where both are updated and the waiters woken, so they need no lock.
 */
#include "mihomo_standin/name_lookup.hpp"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace standin {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kAnswerKept = std::chrono::minutes(1);
// A few slow names at once still leave a thread for the next one.
constexpr std::size_t kQueryThreads = 4;

LookupAnswer query_system(const std::string& host) {
  asio::io_context local;
  tcp::resolver system(local);
  LookupAnswer out;
  auto results = system.resolve(host, "", out.error);
  for (const auto& entry : results) out.endpoints.push_back(entry.endpoint());
  return out;
}

}  // namespace

// One query in flight: its waiters sleep on `done` until the answer comes.
struct NameLookup::Query {
  // The timer is set never to expire, so only the cancel that follows an answer ends a wait.
  explicit Query(const asio::any_io_executor& io) : done(io, std::chrono::steady_clock::time_point::max()) {}
  asio::steady_timer done;
  std::optional<LookupAnswer> answer;
};

NameLookup::NameLookup(asio::any_io_executor io) : io_(std::move(io)), threads_(kQueryThreads) {}

NameLookup::~NameLookup() { threads_.join(); }

asio::awaitable<LookupAnswer> NameLookup::addresses_of(const std::string& host) {
  auto found = kept_.find(host);
  if (found != kept_.end() && found->second.until > std::chrono::steady_clock::now()) {
    LookupAnswer answer;
    for (const auto& address : found->second.addresses) answer.endpoints.emplace_back(address, 0);
    co_return answer;
  }
  std::shared_ptr<Query> query;
  if (auto running = running_.find(host); running != running_.end()) {
    query = running->second;
  } else {
    query = std::make_shared<Query>(io_);
    running_.emplace(host, query);
    asio::post(threads_, [this, host, query] {
      LookupAnswer answer = query_system(host);
      asio::post(io_, [this, host, query, answer = std::move(answer)]() mutable {
        // Only successful answers are kept; after a failure the next lookup asks again.
        if (!answer.error) {
          Kept kept{{}, std::chrono::steady_clock::now() + kAnswerKept};
          for (const auto& endpoint : answer.endpoints) kept.addresses.push_back(endpoint.address());
          kept_[host] = std::move(kept);
        }
        running_.erase(host);
        // The answer must be in place before the cancel, because woken waiters check it and would
        // go back to sleep without it.
        query->answer = std::move(answer);
        query->done.cancel();
      });
    });
  }
  while (!query->answer) co_await query->done.async_wait(kUseTuple);
  co_return *query->answer;
}

asio::awaitable<LookupAnswer> NameLookup::endpoints(std::string host, unsigned short port) {
  boost::system::error_code parse_error;
  auto address = asio::ip::make_address(host, parse_error);
  if (!parse_error) co_return LookupAnswer{{}, {tcp::endpoint(address, port)}};
  LookupAnswer answer = co_await addresses_of(host);
  // Queries and kept answers carry no port, so lookups of one host for ports 80 and 443 can share
  // them; each caller sets the port on its own copy.
  for (auto& endpoint : answer.endpoints) endpoint.port(port);
  co_return answer;
}

}  // namespace standin
