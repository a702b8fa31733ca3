/*
 * Runs two blocking loopback servers, one that answers from a table of routes and one that
 * forwards what it is sent. In both, an accept thread starts a thread per connection, and one
 * mutex guards the request log, the stop flag and the list of open sockets. Connection threads
 * block in reads and writes, so a destructor ends them by setting the flag, waking accept,
 * shutting down the listed sockets and joining. A socket has to leave that list before it is
 * destroyed, because the list holds raw pointers.
 */
#include "utils/network/testing/subscription_server.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace network::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kChunk = 1024;

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The null result for ServerTls::None is what later tells serve() to speak plain HTTP. For the
// other modes `authority` must not be null.
std::unique_ptr<asio::ssl::context> make_tls_context(ServerTls tls, const TestAuthority* authority) {
  if (tls == ServerTls::None) return nullptr;
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  authority->use_in(*context);
  SSL_CTX* native = context->native_handle();
  if (tls == ServerTls::LegacyOnly) {
    // OpenSSL refuses the old versions at its default security level.
    SSL_CTX_set_security_level(native, 0);
    SSL_CTX_set_cipher_list(native, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(native, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_1_VERSION);
  }
  return context;
}

// A list rather than a map, so repeated fields and their order survive into the log.
HeaderList headers_of(const http::request<http::string_body>& request) {
  HeaderList headers;
  for (const auto& field : request) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return headers;
}

std::string reason_of(unsigned status) {
  auto reason = http::obsolete_reason(http::int_to_status(status));
  return std::string(reason.data(), reason.size());
}

template <class Stream>
bool write_all(Stream& stream, std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(stream, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

void remember(std::mutex& lock, std::vector<tcp::socket*>& open, tcp::socket* socket) {
  std::lock_guard guard(lock);
  open.push_back(socket);
}

void forget(std::mutex& lock, std::vector<tcp::socket*>& open, tcp::socket* socket) {
  std::lock_guard guard(lock);
  std::erase(open, socket);
}

// Shuts the sockets down without closing them: a blocked read or write returns, while the object
// stays with the thread that owns it. Holding the lock keeps forget() from finishing, so no listed
// socket is destroyed meanwhile.
void shut_all(std::mutex& lock, std::vector<tcp::socket*>& open) {
  std::lock_guard guard(lock);
  boost::system::error_code ec;
  for (tcp::socket* socket : open) socket->shutdown(tcp::socket::shutdown_both, ec);
}

// A blocking accept wakes on a connection on every system; closing the
// acceptor under it does not everywhere.
void wake_accept(asio::io_context& io, unsigned short port) {
  // The connection carries no data and closes on return. Its error is ignored because the only aim
  // is to make accept return.
  tcp::socket poke(io);
  boost::system::error_code ec;
  poke.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
}

// Copies bytes one way until either side ends, then ends both, so the
// other way's read returns as well.
void pump(tcp::socket& from, tcp::socket& to) {
  std::array<char, 16384> buffer{};
  boost::system::error_code ec;
  for (;;) {
    const std::size_t got = from.read_some(asio::buffer(buffer), ec);
    if (ec || !write_all(to, std::string_view(buffer.data(), got))) break;
  }
  from.shutdown(tcp::socket::shutdown_both, ec);
  to.shutdown(tcp::socket::shutdown_both, ec);
}

// Copies bytes both ways until one side closes.
void relay(tcp::socket& a, tcp::socket& b) {
  // Each direction blocks in its own reads, so one needs a second thread. The join comes before
  // return because both pumps use the caller's sockets by reference.
  std::thread back([&] { pump(b, a); });
  pump(a, b);
  back.join();
}

}  // namespace

Route respond(std::string body, unsigned status, HeaderList headers) {
  Route route;
  route.status = status;
  route.headers = std::move(headers);
  route.body = std::move(body);
  return route;
}

Route redirect(std::string location) { return respond("", 302, {{"Location", std::move(location)}}); }

// Names compare without regard to case, and the first match wins when a field is repeated.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

// With port 0 the system picks a free one, so the real number is read back from the acceptor. The
// thread starts last, once the members that accept_loop() uses are ready.
SubscriptionServer::SubscriptionServer(ServerTls tls, const TestAuthority* authority, unsigned short port)
    : tls_(tls),
      acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), port)),
      tls_context_(make_tls_context(tls, authority)) {
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

// The order matters. The flag is set before the wake-up connection, so accept_loop() sees it and
// leaves. Only after that thread is joined can no further socket or connection thread be added,
// which makes it possible to walk both lists to their end.
SubscriptionServer::~SubscriptionServer() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stopped_.notify_all();
  wake_accept(io_, port_);
  acceptor_thread_.join();
  boost::system::error_code ec;
  acceptor_.close(ec);
  shut_all(lock_, open_sockets_);
  for (auto& connection : connections_) connection.join();
}

// Replaces an earlier route on the same path. A request already being answered keeps the old one
// through its shared pointer.
void SubscriptionServer::route(std::string path, Route route) {
  std::lock_guard guard(lock_);
  routes_[std::move(path)] = std::make_shared<const Route>(std::move(route));
}

std::string SubscriptionServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ == ServerTls::None ? "http" : "https", port_, path);
}

std::vector<RecordedRequest> SubscriptionServer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void SubscriptionServer::accept_loop() {
  for (;;) {
    auto socket = std::make_unique<tcp::socket>(io_);
    boost::system::error_code ec;
    acceptor_.accept(*socket, ec);
    if (ec) return;
    // The lock spans both the stop check and the registration, so a connection is either dropped
    // or fully listed before the destructor can set the flag.
    std::lock_guard guard(lock_);
    if (stopping_) return;
    open_sockets_.push_back(socket.get());
    connections_.emplace_back([this, socket = std::move(socket)] { serve(*socket); });
  }
}

void SubscriptionServer::serve(tcp::socket& socket) {
  if (!tls_context_) {
    serve_requests(socket);
  } else {
    // The TLS stream only refers to the socket, so shutting down the listed TCP socket also ends a
    // blocked handshake or TLS read.
    asio::ssl::stream<tcp::socket&> stream(socket, *tls_context_);
    boost::system::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (!ec) serve_requests(stream);
  }
  forget(lock_, open_sockets_, &socket);
}

template <class Stream>
void SubscriptionServer::serve_requests(Stream& stream) {
  // Lives across the loop because a read may take in bytes of the next request on the same
  // connection.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    boost::system::error_code ec;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    const std::string target(request.target());
    {
      // Logged before the answer goes out, so a client that has its reply will find the request in
      // requests().
      std::lock_guard guard(lock_);
      requests_.push_back({std::string(request.method_string()), target, headers_of(request)});
    }
    std::shared_ptr<const Route> route = route_for(target);
    if (!route) route = std::make_shared<const Route>(respond("not found", 404));
    if (route->silent) return wait_until_stopped();
    answer(stream, *route);
    // Leaving here lets the connection close with the body still short of what the head announced.
    if (route->cut_after) return;
  }
}

// The query is cut off before the lookup, so "/sub?x=1" finds the route "/sub". The log keeps the
// full target.
std::shared_ptr<const Route> SubscriptionServer::route_for(const std::string& target) const {
  const std::string path = target.substr(0, target.find('?'));
  std::lock_guard guard(lock_);
  auto found = routes_.find(path);
  if (found == routes_.end()) return nullptr;
  return found->second;
}

// The predicate covers a stop that came before the wait as well as spurious wake-ups.
void SubscriptionServer::wait_until_stopped() {
  std::unique_lock guard(lock_);
  stopped_.wait(guard, [this] { return stopping_; });
}

// wait_for returns the predicate's value, so running out the full time gives true here.
bool SubscriptionServer::pause(std::chrono::milliseconds length) {
  std::unique_lock guard(lock_);
  return !stopped_.wait_for(guard, length, [this] { return stopping_; });
}

template <class Stream>
void SubscriptionServer::answer(Stream& stream, const Route& route) {
  if (route.delay.count() > 0) std::this_thread::sleep_for(route.delay);
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", route.status, reason_of(route.status));
  for (const auto& [name, value] : route.headers) head += fmt::format("{}: {}\r\n", name, value);
  // The length is that of the whole body even when cut_after shortens it; the client can thus tell
  // that the transfer broke off.
  head += route.chunked ? "Transfer-Encoding: chunked\r\n" : fmt::format("Content-Length: {}\r\n", route.body.size());
  head += "\r\n";
  if (!write_all(stream, head)) return;
  // A cut_after beyond the end is harmless, since substr stops at the body's size.
  const std::string_view body =
      route.cut_after ? std::string_view(route.body).substr(0, *route.cut_after) : std::string_view(route.body);
  if (route.pace) {
    // The first piece goes out at once and pauses fall only between pieces: 10 bytes at 4 per
    // piece go as 4, 4 and 2 with two pauses.
    for (std::size_t at = 0; at < body.size(); at += route.pace->bytes) {
      if (at > 0 && !pause(route.pace->every)) return;
      if (!write_all(stream, body.substr(at, route.pace->bytes))) return;
    }
    return;
  }
  if (!route.chunked) {
    write_all(stream, body);
    return;
  }
  // Sizes are written in hex: 2500 bytes go as chunks headed 400, 400 and 1c4. An empty body skips
  // the loop and sends just the terminator.
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    const std::string_view piece = body.substr(at, kChunk);
    if (!write_all(stream, fmt::format("{:x}\r\n{}\r\n", piece.size(), piece))) return;
  }
  // Without the zero-size chunk the client sees an unfinished body, which is what a cut is meant
  // to show.
  if (!route.cut_after) write_all(stream, "0\r\n\r\n");
}

RecordingProxy::RecordingProxy() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

// Follows the same order as the server's destructor. Origin sockets are listed too, so a running
// relay is ended from both sides.
RecordingProxy::~RecordingProxy() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_accept(io_, port_);
  acceptor_thread_.join();
  boost::system::error_code ec;
  acceptor_.close(ec);
  shut_all(lock_, open_sockets_);
  for (auto& connection : connections_) connection.join();
}

std::string RecordingProxy::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<std::string> RecordingProxy::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void RecordingProxy::accept_loop() {
  for (;;) {
    auto socket = std::make_unique<tcp::socket>(io_);
    boost::system::error_code ec;
    acceptor_.accept(*socket, ec);
    if (ec) return;
    std::lock_guard guard(lock_);
    if (stopping_) return;
    open_sockets_.push_back(socket.get());
    connections_.emplace_back([this, socket = std::move(socket)] { serve(*socket); });
  }
}

// Handles one parsed request per connection; whatever follows is relayed as raw bytes.
void RecordingProxy::serve(tcp::socket& client) {
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  boost::system::error_code ec;
  http::read(client, buffer, request, ec);
  if (ec) return forget(lock_, open_sockets_, &client);
  const std::string target(request.target());
  {
    std::lock_guard guard(lock_);
    // Logged before the origin is contacted, so requests that end in a 502 appear as well.
    requests_.push_back(fmt::format("{} {}", std::string(request.method_string()), target));
  }
  std::string authority = target;
  std::string origin_form = "/";
  if (request.method() != http::verb::connect) {
    auto url = boost::urls::parse_uri(target);
    if (!url) return forget(lock_, open_sockets_, &client);
    authority = fmt::format("{}:{}", std::string(url->host()), url->has_port() ? std::string(url->port()) : "80");
    origin_form = url->encoded_resource().empty() ? "/" : std::string(url->encoded_resource());
  }
  const auto colon = authority.rfind(':');
  tcp::resolver resolver(io_);
  tcp::socket origin(io_);
  // A failed lookup yields no endpoints, and connect then reports an error itself, so one check
  // covers both steps.
  asio::connect(origin, resolver.resolve(authority.substr(0, colon), authority.substr(colon + 1), ec), ec);
  if (ec) {
    write_all(client, std::string_view("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"));
    return forget(lock_, open_sockets_, &client);
  }
  remember(lock_, open_sockets_, &origin);
  if (request.method() == http::verb::connect) {
    write_all(client, std::string_view("HTTP/1.1 200 Connection Established\r\n\r\n"));
  } else {
    request.target(origin_form);
    // Asks the origin to close after its reply. That close ends the relay, which would otherwise
    // wait on an idle connection.
    request.set(http::field::connection, "close");
    request.set(http::field::via, "1.1 recording-proxy");
    std::string raw = fmt::format("{} {} HTTP/1.1\r\n", std::string(request.method_string()), origin_form);
    for (const auto& field : request)
      raw += fmt::format("{}: {}\r\n", std::string(field.name_string()), std::string(field.value()));
    raw += "\r\n" + request.body();
    write_all(origin, raw);
  }
  relay(client, origin);
  // Both sockets leave the list before `origin` is destroyed at the end of this function and
  // `client` by the connection's thread.
  forget(lock_, open_sockets_, &origin);
  forget(lock_, open_sockets_, &client);
}

}  // namespace network::testing
