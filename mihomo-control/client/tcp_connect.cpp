#include "mihomo-control/client/tcp_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mihomo {
namespace asio = boost::asio;
using asio::ip::tcp;

runtime::Task<Result<tcp::socket>> connect_tcp(std::string host, std::uint16_t port) {
  constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), kUseTuple);
  if (rec) co_return Error(rec.message());
  tcp::socket socket(executor);
  auto [cec, endpoint] = co_await asio::async_connect(socket, endpoints, kUseTuple);
  if (cec) co_return Error(cec.message());
  co_return std::move(socket);
}

}  // namespace mihomo
