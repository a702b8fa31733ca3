/*
 * Measures how long a host takes to answer, using plain Boost.Asio sockets. delay_probe opens one
 * TCP connection, to the host or to the local proxy, and then sends a HEAD request for HTTP or
 * does a TLS handshake for HTTPS, after a CONNECT when a proxy is used. The clock starts before
 * the name lookup, so lookup, connecting and proxy setup all count. The helpers return I/O
 * failures as errors, except for cancellation, which io_error throws through the whole chain.
 */
#include "feat/clash/delay_probe.hpp"

#include <array>
#include <chrono>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "feat/clash/delay_tls.hpp"

namespace clash {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
// Makes an operation return its error code as part of a tuple instead of throwing, so that
// io_error decides what becomes of it.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// A cancelled operation unwinds the probe, as the time limit expects of
// dropped work; every other failure is the probe's error.
Error io_error(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  return Error(ec.message());
}

// "[::1]" becomes "::1": the resolver and the address parser need the bare form, while URLs and
// Host headers need the brackets. The size check keeps front and back off an empty view. The
// result points into the argument and must not outlive it.
std::string_view unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// `host` is a view that is used after the task has started, so the caller's string must live until
// the task ends. async_connect tries the resolved endpoints in turn until one accepts.
runtime::Task<Result<tcp::socket>> connect_to(std::string_view host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(unbracketed(host), std::to_string(port), kUseTuple);
  if (rec) co_return io_error(rec);
  tcp::socket socket(executor);
  auto [cec, endpoint] = co_await asio::async_connect(socket, endpoints, kUseTuple);
  if (cec) co_return io_error(cec);
  co_return std::move(socket);
}

// The request is taken by value so that its bytes stay in the coroutine frame while the write is
// suspended. async_write goes on until the whole request is sent or an error occurs.
template <class Stream>
runtime::Task<Status> send(Stream& stream, std::string request) {
  auto [ec, written] = co_await asio::async_write(stream, asio::buffer(request), kUseTuple);
  if (ec) co_return io_error(ec);
  co_return Status{};
}

// One read; an answer that ends at once still completes the read.
runtime::Task<Result<std::string>> read_once(tcp::socket& socket) {
  std::array<char, 1024> buffer{};
  auto [ec, read] = co_await socket.async_read_some(asio::buffer(buffer), kUseTuple);
  if (ec && ec != asio::error::eof) co_return io_error(ec);
  // At end of stream `read` is 0 and the text is empty. That is enough to time a plain HTTP
  // answer, but it fails the CONNECT check.
  co_return std::string(buffer.data(), read);
}

// The ranges are spelled out, so the locale plays no part and non-ASCII bytes are refused; an
// international name has to arrive in its "xn--" form.
bool is_dns_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// One trailing dot, the DNS root, is accepted: "example.com." passes, while "example.com.." fails
// on the empty label that remains.
bool is_dns_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  while (true) {
    const std::size_t dot = name.find('.');
    // When no dot is left, `dot` is npos and substr yields the whole rest, so the last label is
    // checked before the loop returns.
    if (!is_dns_label(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

// The peer is checked against the host: an IP address against the
// certificate's addresses, a name against its names (and sent as SNI).
Status set_server_name(SSL* session, std::string_view host) {
  // OpenSSL reads null-terminated text, which a string_view does not guarantee, hence the copy.
  const std::string bare(unbracketed(host));
  boost::system::error_code ec;
  // `ec` is used as a test here: no error means a literal IP address, which gets no SNI because
  // SNI carries only DNS names.
  asio::ip::make_address(bare, ec);
  X509_VERIFY_PARAM* param = SSL_get0_param(session);
  if (!ec) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, bare.c_str()) != 1)
      return Error(fmt::format("Invalid DNS name: {}", host));
    return Status{};
  }
  if (!is_dns_name(bare)) return Error(fmt::format("Invalid DNS name: {}", host));
  if (SSL_set_tlsext_host_name(session, bare.c_str()) != 1 ||
      X509_VERIFY_PARAM_set1_host(param, bare.c_str(), 0) != 1) {
    return Error(fmt::format("Invalid DNS name: {}", host));
  }
  return Status{};
}

// The TLS stream borrows the socket, so the socket must outlive this task. The expected name is
// set before the handshake because the certificate is verified during it.
runtime::Task<Status> handshake(tcp::socket& socket, std::string_view host) {
  asio::ssl::stream<tcp::socket&> stream(socket, delay_tls_context());
  QN_CO_CHECK(set_server_name(stream.native_handle(), host));
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, kUseTuple);
  if (ec) co_return io_error(ec);
  co_return Status{};
}

// The cast drops fractions, so 0.4 ms becomes 0 and is reported as 1.
std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const auto value = static_cast<std::uint32_t>(ms.count());
  return value == 0 ? 1 : value;
}

}  // namespace

runtime::Task<Result<std::uint32_t>> delay_probe(bool https, std::optional<std::uint16_t> proxy_port, std::string host,
                                                 std::uint16_t port, std::string url) {
  const auto start = std::chrono::steady_clock::now();
  // connect_to keeps only a view of this, so it is a named string that lives in this frame.
  const std::string first_hop = proxy_port ? std::string("127.0.0.1") : host;
  Result<tcp::socket> connected = co_await connect_to(first_hop, proxy_port.value_or(port));
  if (!connected.ok()) co_return connected.error();
  tcp::socket socket = std::move(connected).value();

  if (!https) {
    // A proxy needs the full URL to know where to forward the request. The direct request asks for
    // "/" whatever path the URL has.
    std::string request = proxy_port
                              ? fmt::format("HEAD {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", url, host)
                              : fmt::format("HEAD / HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", host);
    QN_CO_CHECK(co_await send(socket, std::move(request)));
    QN_CO_TRY(std::string answer, co_await read_once(socket));
    co_return elapsed_ms(start);
  }

  // Until the tunnel is open the socket speaks HTTP with the proxy, so the reply has to be read
  // before the first TLS byte is sent. For host example.com and port 443 the request line is
  // "CONNECT example.com:443 HTTP/1.1".
  if (proxy_port) {
    QN_CO_CHECK(co_await send(socket, fmt::format("CONNECT {0}:{1} HTTP/1.1\r\nHost: {0}:{1}\r\n\r\n", host, port)));
    QN_CO_TRY(std::string reply, co_await read_once(socket));
    if (reply.find("200") == std::string::npos) co_return Error("Proxy CONNECT failed");
  }
  // Through a tunnel too, the certificate is checked against the target host, not against
  // 127.0.0.1.
  QN_CO_CHECK(co_await handshake(socket, host));
  co_return elapsed_ms(start);
}

}  // namespace clash
