/*
 * Sends one GET or HEAD request over a freshly dialed connection and returns the status, body and
 * timing. fetch fixes a single deadline before anything else, splits the URL, resolves the host,
 * connects, adds TLS for https, and hands the resulting stream to exchange. Network failures
 * travel back as Error values, and a missed deadline carries the TimedOut mark. The deadline sits
 * on the TCP stream, so it goes on covering the handshake, writes and reads after the connect.
 */
#include "mihomo_standin/http_fetch.hpp"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include "mihomo_standin/name_lookup.hpp"

namespace standin {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Turns the error of an awaited operation into a tuple element instead of an exception, so it can
// be unpacked with a structured binding.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// 64 * 2^20 = 67,108,864 bytes; a longer GET body makes the read fail.
constexpr std::uint64_t kBodyLimit = 64ull << 20;

struct Target {
  bool tls = false;
  std::string host;
  std::string port;
  std::string path;
};

Result<Target> parse_target(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return Error(fmt::format("parse \"{}\": {}", url, parsed.error().message()));
  Target target;
  std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") {
    return Error(fmt::format("unsupported protocol scheme \"{}\"", scheme));
  }
  target.tls = scheme == "https";
  target.host = parsed->host_address();
  if (target.host.empty()) return Error(fmt::format("parse \"{}\": missing host", url));
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.tls ? "443" : "80");
  target.path = parsed->encoded_resource().empty() ? "/" : std::string(parsed->encoded_resource());
  if (target.path.front() != '/') target.path = "/" + target.path;
  return target;
}

Error io_error(const boost::system::error_code& ec, const char* step) {
  if (ec == beast::error::timeout) return Error("Timeout").with(TimedOut{});
  return Error(fmt::format("{}: {}", step, ec.message()));
}

asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve(NameLookup& names, const Target& target) {
  auto answer = co_await names.endpoints(target.host, static_cast<unsigned short>(std::stoi(target.port)));
  if (answer.error) co_return Error(fmt::format("dial tcp: lookup {}: {}", target.host, answer.error.message()));
  co_return std::move(answer.endpoints);
}

template <class Stream>
asio::awaitable<Result<FetchReply>> exchange(Stream& stream, const Target& target, const FetchOptions& options,
                                             std::chrono::steady_clock::time_point start) {
  http::request<http::empty_body> request{options.head ? http::verb::head : http::verb::get, target.path, 11};
  bool default_port = target.port == (target.tls ? "443" : "80");
  // The port appears in Host only when it differs from the scheme's default: https on 443 sends
  // "host", https on 8443 sends "host:8443".
  request.set(http::field::host, default_port ? target.host : target.host + ":" + target.port);
  request.set(http::field::user_agent, "Go-http-client/1.1");
  FetchReply reply;
  // Only a HEAD fetch can run twice; a GET ignores time_second_request.
  int rounds = options.head && options.time_second_request ? 2 : 1;
  for (int round = 0; round < rounds; ++round) {
    // Round one counts from before the lookup and the dial. Round two counts just its own request
    // on the open connection, and its time replaces the first.
    auto round_start = round == 0 ? start : std::chrono::steady_clock::now();
    auto [wec, written] = co_await http::async_write(stream, request, kUseTuple);
    if (wec) {
      // A failed repeat is no error: the first round's reply and time are returned.
      if (round > 0) break;
      co_return io_error(wec, "write");
    }
    beast::flat_buffer buffer;
    boost::system::error_code rec;
    if (options.head) {
      http::response_parser<http::empty_body> parser;
      // A HEAD response may announce a Content-Length but has no body, so the parser must not wait
      // for one.
      parser.skip(true);
      std::tie(rec, std::ignore) = co_await http::async_read_header(stream, buffer, parser, kUseTuple);
      if (!rec) reply.status = parser.get().result_int();
    } else {
      http::response_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      std::tie(rec, std::ignore) = co_await http::async_read(stream, buffer, parser, kUseTuple);
      if (!rec) {
        reply.status = parser.get().result_int();
        reply.subscription_userinfo = std::string(parser.get()["subscription-userinfo"]);
        reply.body = std::move(parser.get().body());
      }
    }
    if (rec) {
      if (round > 0) break;
      co_return io_error(rec, "read");
    }
    reply.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - round_start);
  }
  co_return reply;
}

asio::ssl::context& tls_context() {
  static asio::ssl::context context = [] {
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_default_verify_paths();
    ctx.set_verify_mode(asio::ssl::verify_peer);
    return ctx;
  }();
  return context;
}

}  // namespace

asio::awaitable<Result<FetchReply>> fetch(NameLookup& names, std::string url, FetchOptions options) {
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + options.timeout;
  QN_CO_TRY(Target target, parse_target(url));
  QN_CO_TRY(auto endpoints, co_await resolve(names, target));
  // The lookup runs outside the stream's deadline, so the clock is checked by hand before dialing.
  if (std::chrono::steady_clock::now() >= deadline) co_return Error("Timeout").with(TimedOut{});
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream tcp(executor);
  // An absolute time set once, so connect, handshake and exchange share whatever is left of the
  // timeout.
  tcp.expires_at(deadline);
  auto [cec, endpoint] = co_await tcp.async_connect(endpoints, kUseTuple);
  if (cec) co_return io_error(cec, "dial tcp");
  if (!target.tls) co_return co_await exchange(tcp, target, options, start);

  beast::ssl_stream<beast::tcp_stream> tls(std::move(tcp), tls_context());
  // The name goes out in the first handshake message, so a server with several certificates can
  // choose; it must be set before the handshake.
  if (!SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str())) {
    co_return Error("tls: cannot set server name");
  }
  // verify_peer checks the certificate chain; this adds the check that the certificate belongs to
  // the requested host.
  tls.set_verify_callback(asio::ssl::host_name_verification(target.host));
  auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kUseTuple);
  if (hec) co_return io_error(hec, "tls handshake");
  co_return co_await exchange(tls, target, options, start);
}

}  // namespace standin
