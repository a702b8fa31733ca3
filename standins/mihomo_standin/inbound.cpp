/*
 * Accepts proxy clients and forwards each to its destination over a direct TCP connection.
 * Inbounds keeps at most one Listener per kind; a Listener starts a Session for each accepted
 * socket, and the Session picks SOCKS5 or HTTP from the first byte. Either handshake goes through
 * connect, which asks the engine for a route, dials and registers the connection, and then into
 * relay, which copies bytes both ways until both directions end. Client bytes read beyond the
 * handshake stay in the session's buffer_, and relay has to send them before it starts copying.
 */
#include "mihomo_standin/inbound.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "mihomo_standin/ascii.hpp"
#include "mihomo_standin/engine.hpp"
#include "mihomo_standin/process_lookup.hpp"
#include "mihomo_standin/tcp_listen.hpp"

namespace standin {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// The kind as the listener's log lines spell it; the final return covers values outside the enum.
const char* kind_title(InboundKind kind) {
  switch (kind) {
    case InboundKind::mixed:
      return "Mixed(http+socks)";
    case InboundKind::http:
      return "HTTP";
    case InboundKind::socks:
      return "SOCKS";
  }
  return "";
}

// The name a connection's metadata reports as inboundName.
const char* inbound_name(InboundKind kind) {
  switch (kind) {
    case InboundKind::mixed:
      return "DEFAULT-MIXED";
    case InboundKind::http:
      return "DEFAULT-HTTP";
    case InboundKind::socks:
      return "DEFAULT-SOCKS";
  }
  return "";
}

// Both sockets of a session; the connection table closes them through a weak
// reference so a finished session is never touched.
struct Sockets {
  tcp::socket client;
  tcp::socket remote;
  // Closing cancels pending reads and writes, which makes the pipes of a running session end. The
  // error codes are ignored, so closing a socket twice is harmless.
  void close() {
    boost::system::error_code ec;
    client.close(ec);
    remote.close(ec);
  }
};

struct Destination {
  std::string host;
  unsigned short port = 0;
};

// Serves one accepted client from its first byte to the end. The spawned coroutine owns the
// session until run returns, and run awaits each step it starts, so the member coroutines can rely
// on `this`.
class Session {
 public:
  Session(Engine& engine, InboundKind kind, tcp::socket client)
      : engine_(engine),
        kind_(kind),
        sockets_(std::make_shared<Sockets>(Sockets{std::move(client), tcp::socket(engine.io())})) {}

  asio::awaitable<void> run() {
    // Reads a single byte and leaves it in buffer_, so the chosen handshake still parses the
    // stream from its start.
    auto [ec, n] = co_await sockets_->client.async_read_some(buffer_.prepare(1), kUseTuple);
    if (ec) co_return;
    buffer_.commit(n);
    unsigned char first = static_cast<const unsigned char*>(buffer_.data().data())[0];
    // 5 is the SOCKS version byte, while an HTTP request begins with a method name.
    bool socks = first == 0x05;
    // A mixed port takes both protocols. On a single-protocol port the wrong first byte matches
    // neither branch, and the session ends without a reply.
    if (socks && kind_ != InboundKind::http) co_return co_await socks5();
    if (!socks && kind_ != InboundKind::socks) co_return co_await http_proxy();
  }

 private:
  // Takes `n` bytes, first from what is already buffered.
  asio::awaitable<bool> read_exact(std::size_t n, std::string& out) {
    // A read may bring more than is missing; the surplus stays buffered for the next call or for
    // relay. With n = 0 the call succeeds at once with an empty string. It returns false when the
    // client closes or fails before n bytes arrived.
    while (buffer_.size() < n) {
      auto [ec, got] = co_await sockets_->client.async_read_some(buffer_.prepare(512), kUseTuple);
      if (ec) co_return false;
      buffer_.commit(got);
    }
    out.assign(static_cast<const char*>(buffer_.data().data()), n);
    buffer_.consume(n);
    co_return true;
  }

  // The view must stay valid until the write ends. A temporary string in the caller's co_await
  // expression does, as it lives to the end of that expression. A write error is dropped here and
  // shows up at the next use of the socket.
  asio::awaitable<void> reply(std::string_view bytes) {
    co_await asio::async_write(sockets_->client, asio::buffer(bytes), kUseTuple);
  }

  asio::awaitable<void> socks5() {
    std::string head;
    // The greeting starts with the version and the number of methods the client offers.
    if (!co_await read_exact(2, head)) co_return;
    std::string methods;
    // The cast keeps a count above 127 from turning negative and then into a huge size.
    if (!co_await read_exact(static_cast<unsigned char>(head[1]), methods)) co_return;
    // Method 0, no authentication, is the one accepted; 0xFF tells the client that none of its
    // methods will do.
    if (methods.find('\0') == std::string::npos) co_return co_await reply(std::string("\x05\xFF", 2));
    // The explicit length matters: built from the literal alone, the string would stop at the zero
    // byte.
    co_await reply(std::string("\x05\x00", 2));
    std::string request;
    // Version, command, a reserved byte and the address type.
    if (!co_await read_exact(4, request)) co_return;
    // Command 1 is CONNECT; other commands get reply 7, command not supported.
    if (request[1] != 0x01) co_return co_await reply(std::string("\x05\x07\x00\x01\0\0\0\0\0\0", 10));
    Destination destination;
    std::string address;
    // The address type decides how many bytes follow: 4 for IPv4 (1), 16 for IPv6 (4), or a length
    // byte and a name (3). They must be read exactly, since the port comes right behind them.
    switch (request[3]) {
      case 0x01:
        if (!co_await read_exact(4, address)) co_return;
        destination.host =
            asio::ip::make_address_v4(*reinterpret_cast<const asio::ip::address_v4::bytes_type*>(address.data()))
                .to_string();
        break;
      case 0x04:
        if (!co_await read_exact(16, address)) co_return;
        destination.host =
            asio::ip::make_address_v6(*reinterpret_cast<const asio::ip::address_v6::bytes_type*>(address.data()))
                .to_string();
        break;
      case 0x03: {
        std::string length;
        if (!co_await read_exact(1, length)) co_return;
        // The name is kept as text, so the route is chosen by name and the lookup happens here,
        // not at the client.
        if (!co_await read_exact(static_cast<unsigned char>(length[0]), destination.host)) co_return;
        break;
      }
      default:
        // Reply 8: address type not supported.
        co_return co_await reply(std::string("\x05\x08\x00\x01\0\0\0\0\0\0", 10));
    }
    std::string port;
    if (!co_await read_exact(2, port)) co_return;
    // The port arrives high byte first: 0x01 0xBB gives 1 << 8 | 187 = 443. The unsigned casts
    // keep bytes above 127 from spoiling the result.
    destination.port =
        static_cast<unsigned short>(static_cast<unsigned char>(port[0]) << 8 | static_cast<unsigned char>(port[1]));
    auto connection = co_await connect(destination, "Socks5");
    // Reply 5 stands for each way connect can fail: a rejecting route, a failed lookup or a failed
    // dial.
    if (!connection) co_return co_await reply(std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
    co_await reply(std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
    co_await relay(connection);
  }

  asio::awaitable<void> http_proxy() {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(64 * 1024);
    // Just the header is parsed. Body bytes that came with it remain in buffer_ for relay to
    // forward.
    auto [ec, n] = co_await http::async_read_header(sockets_->client, buffer_, parser, kUseTuple);
    if (ec) co_return;
    auto& request = parser.get();
    // A CONNECT target is host:port, not a URL, so it has to branch off before the URL parse.
    if (request.method() == http::verb::connect) co_return co_await http_connect(std::string(request.target()));
    // A plain request must name its full http URL; a target such as "/index.html" or an https URL
    // is answered with 400.
    auto url = boost::urls::parse_absolute_uri(request.target());
    if (!url || url->scheme() != "http" || url->host().empty()) {
      co_return co_await reply("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    }
    Destination destination{url->host_address(),
                            static_cast<unsigned short>(url->has_port() ? url->port_number() : 80)};
    auto connection = co_await connect(destination, "HTTP");
    if (!connection) co_return co_await reply("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");
    // One request per session: the origin is told to close after answering,
    // so a kept-alive client never reaches the wrong host.
    std::string origin = url->encoded_resource().empty() ? "/" : std::string(url->encoded_resource());
    std::string head = fmt::format("{} {} HTTP/1.1\r\n", request.method_string(), origin);
    // Fields meant for the hop between client and proxy, credentials included, are dropped; the
    // others are copied in order.
    for (const auto& field : request) {
      auto name = field.name();
      if (name == http::field::proxy_connection || name == http::field::proxy_authorization ||
          name == http::field::connection || name == http::field::keep_alive) {
        continue;
      }
      head += fmt::format("{}: {}\r\n", field.name_string(), field.value());
    }
    head += "Connection: close\r\n\r\n";
    // The head must go out before relay sends any body bytes, or the origin would see the body
    // first.
    co_await send_upstream(*connection, head);
    co_await relay(connection);
  }

  asio::awaitable<void> http_connect(std::string target) {
    // The last colon separates the port, because an IPv6 host holds colons itself: "[::1]:443"
    // splits into "[::1]" and "443".
    std::size_t colon = target.rfind(':');
    if (colon == std::string::npos) co_return co_await reply("HTTP/1.1 400 Bad Request\r\n\r\n");
    Destination destination;
    destination.host = target.substr(0, colon);
    // Routing, lookup and address parsing take an IPv6 address without brackets, so "[::1]"
    // becomes "::1".
    if (destination.host.size() > 2 && destination.host.front() == '[') {
      destination.host = destination.host.substr(1, destination.host.size() - 2);
    }
    destination.port = static_cast<unsigned short>(std::atoi(target.c_str() + colon + 1));
    auto connection = co_await connect(destination, "HTTPS");
    if (!connection) co_return co_await reply("HTTP/1.1 502 Bad Gateway\r\n\r\n");
    // The client treats what follows this answer as tunnel data, so it is sent after the dial has
    // succeeded and before relay.
    co_await reply("HTTP/1.1 200 Connection established\r\n\r\n");
    co_await relay(connection);
  }

  // Counts the rewritten request head as upload, since it bypasses the counting done in relay and
  // pipe.
  asio::awaitable<void> send_upstream(Connection& connection, const std::string& head) {
    auto [ec, n] = co_await asio::async_write(sockets_->remote, asio::buffer(head), kUseTuple);
    if (!ec) engine_.connections().count_upload(connection, n);
  }

  // Returns null when the route rejects the destination or when the lookup or the dial fails; each
  // caller turns that into its protocol's error reply. A non-null result is already in the
  // connection table with the remote socket open, and has to be passed to relay, which takes the
  // entry out again.
  asio::awaitable<std::shared_ptr<Connection>> connect(const Destination& destination, const char* type) {
    Route route = engine_.route(destination.host, destination.port);
    // Logged before the rejection check, so refused destinations show up in the log too.
    log_route(destination, route);
    if (route.rejected) co_return nullptr;
    // The route was chosen for the host the client asked for; a `hosts:` entry changes just the
    // address that is dialed.
    auto lookup = co_await engine_.names().endpoints(dial_host(destination.host), destination.port);
    if (lookup.error) co_return nullptr;
    const auto& endpoints = lookup.endpoints;
    log_lookup(destination.host, endpoints);
    // Tries the endpoints in turn until one accepts; `remote` is the one that did.
    auto [cec, remote] = co_await asio::async_connect(sockets_->remote, endpoints, kUseTuple);
    if (cec) {
      engine_.log().warning(fmt::format("[TCP] dial {} to {}:{} error: {}", route.chains.back(), destination.host,
                                        destination.port, cec.message()));
      co_return nullptr;
    }
    auto connection = std::make_shared<Connection>();
    connection->chains = route.chains;
    connection->rule = route.rule;
    connection->rule_payload = route.rule_payload;
    connection->metadata = metadata(destination, type, remote);
    // A strong reference in the closure would keep the sockets alive for as long as anyone holds
    // the connection record.
    std::weak_ptr<Sockets> weak = sockets_;
    connection->close = [weak] {
      if (auto sockets = weak.lock()) sockets->close();
    };
    engine_.connections().add(connection);
    co_return connection;
  }

  // A name looked up for a dial, as the core's resolver reports it at debug.
  void log_lookup(const std::string& host, const std::vector<tcp::endpoint>& endpoints) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    // A host that parses as an address needed no lookup, so there is nothing to report.
    if (!ec || endpoints.empty()) return;
    engine_.log().debug(fmt::format("[DNS] {} --> {}", host, endpoints.front().address().to_string()));
  }

  // A name of the configuration's `hosts:` dials its first address, as the
  // core's resolver answers from that table before asking DNS.
  std::string dial_host(const std::string& host) {
    const auto& hosts = engine_.settings().hosts;
    // The key is lower-cased first, so "Example.COM" finds the entry "example.com".
    auto found = hosts.find(ascii_lower(host));
    if (found == hosts.end() || found->second.empty()) return host;
    return found->second.front();
  }

  boost::json::object metadata(const Destination& destination, const char* type, const tcp::endpoint& remote) {
    boost::system::error_code ec;
    // With an error code, a client that is already gone yields an empty endpoint instead of an
    // exception.
    auto source = sockets_->client.remote_endpoint(ec);
    auto local = sockets_->client.local_endpoint(ec);
    boost::system::error_code parse_ec;
    asio::ip::make_address(destination.host, parse_ec);
    // For a destination given as an address, `host` below stays empty and destinationIP alone
    // tells where it went.
    bool pure_ip = !parse_ec;
    // Only "always" looks the owner up: no rule type here needs the process.
    std::optional<ProcessInfo> process;
    if (engine_.settings().find_process_mode == "always") process = find_tcp_process(source);
    return {{"network", "tcp"},
            {"type", type},
            {"sourceIP", source.address().to_string()},
            {"destinationIP", remote.address().to_string()},
            {"sourceGeoIP", nullptr},
            {"destinationGeoIP", nullptr},
            {"sourceIPASN", ""},
            {"destinationIPASN", ""},
            {"sourcePort", std::to_string(source.port())},
            {"destinationPort", std::to_string(destination.port)},
            {"inboundIP", local.address().to_string()},
            {"inboundPort", std::to_string(local.port())},
            {"inboundName", inbound_name(kind_)},
            {"inboundUser", ""},
            {"host", pure_ip ? "" : destination.host},
            {"dnsMode", "normal"},
            {"uid", 0},
            {"process", process ? process->name : ""},
            {"processPath", process ? process->path : ""},
            {"specialProxy", ""},
            {"specialRules", ""},
            {"remoteDestination", remote.address().to_string()},
            {"dscp", 0},
            {"sniffHost", ""}};
  }

  void log_route(const Destination& destination, const Route& route) {
    boost::system::error_code ec;
    auto source = sockets_->client.remote_endpoint(ec);
    std::string from = endpoint_text(source);
    std::string to = fmt::format("{}:{}", destination.host, destination.port);
    const auto& c = route.chains;
    // With chains {"A", "G"} this gives "G[A]", the last entry outside and the first in brackets;
    // a single entry stands alone. The chain must not be empty here.
    std::string using_text = c.size() > 1 ? fmt::format("{}[{}]", c.back(), c.front()) : c.front();
    const std::string& mode = engine_.settings().mode;
    // Outside rule mode the line names no rule: global mode prints GLOBAL, any other mode DIRECT.
    if (mode != "rule") {
      engine_.log().info(fmt::format("[TCP] {} --> {} using {}", from, to, mode == "global" ? "GLOBAL" : "DIRECT"));
    } else if (route.rule.empty()) {
      engine_.log().info(fmt::format("[TCP] {} --> {} doesn't match any rule using DIRECT", from, to));
    } else if (route.rule_payload.empty()) {
      engine_.log().info(fmt::format("[TCP] {} --> {} match {} using {}", from, to, route.rule, using_text));
    } else {
      engine_.log().info(
          fmt::format("[TCP] {} --> {} match {}({}) using {}", from, to, route.rule, route.rule_payload, using_text));
    }
  }

  // Copies one direction until a read or write fails; the end of the stream arrives as a read
  // error too. The connection is held by value, so its counters outlive a removal from the table.
  asio::awaitable<void> pipe(tcp::socket& from, tcp::socket& to, std::shared_ptr<Connection> connection, bool upload) {
    std::array<char, 16384> chunk;
    for (;;) {
      auto [rec, n] = co_await from.async_read_some(asio::buffer(chunk), kUseTuple);
      if (rec) break;
      auto [wec, written] = co_await asio::async_write(to, asio::buffer(chunk.data(), n), kUseTuple);
      if (wec) break;
      // Counted after the write, so a chunk that could not be passed on is left out.
      if (upload) {
        engine_.connections().count_upload(*connection, written);
      } else {
        engine_.connections().count_download(*connection, written);
      }
    }
    boost::system::error_code ec;
    // Closes just the sending half. A client that finishes its request early can still receive the
    // whole answer through the other pipe.
    to.shutdown(tcp::socket::shutdown_send, ec);
  }

  asio::awaitable<void> relay(std::shared_ptr<Connection> connection) {
    // A client may send data right behind its handshake, such as a request body. It must go out
    // before the pipes start, or it would be lost or arrive out of order.
    if (buffer_.size() > 0) {
      auto [ec, n] = co_await asio::async_write(sockets_->remote, buffer_.data(), kUseTuple);
      if (!ec) engine_.connections().count_upload(*connection, n);
      buffer_.consume(buffer_.size());
    }
    auto sockets = sockets_;
    // Waits for both directions. pipe returns normally after an error, so one side ending does not
    // cancel the other.
    co_await (pipe(sockets->client, sockets->remote, connection, true) &&
              pipe(sockets->remote, sockets->client, connection, false));
    // Also reached when the table's close hook ended the pipes; the second close of the sockets
    // then changes nothing.
    engine_.connections().remove(connection->id);
    sockets->close();
  }

  Engine& engine_;
  InboundKind kind_;
  std::shared_ptr<Sockets> sockets_;
  // Holds client bytes received but not yet used; handshake steps and relay all take from it, in
  // order.
  beast::flat_buffer buffer_;
};

}  // namespace

// One listening port. The constructor binds, logs the outcome and starts the accept loop; after a
// failed bind the object remains, without a loop and with port 0. apply_one compares keys alone,
// so a failed bind is tried again once the host or port changes.
class Inbounds::Listener {
 public:
  Listener(Engine& engine, InboundKind kind, tcp::endpoint endpoint, std::string key)
      : engine_(engine), kind_(kind), acceptor_(engine.io()), key_(std::move(key)) {
    boost::system::error_code ec = listen_tcp(acceptor_, endpoint);
    if (ec) {
      engine.log().error(fmt::format("Start {} server error: listen tcp {}: {}", kind_title(kind),
                                     endpoint_text(endpoint), socket_error_text(ec)));
      return;
    }
    port_ = acceptor_.local_endpoint(ec).port();
    engine.log().info(
        fmt::format("{} proxy listening at: {}", kind_title(kind), endpoint_text(acceptor_.local_endpoint(ec))));
    asio::co_spawn(engine.io(), accept_loop(alive_), asio::detached);
  }
  // The flag is cleared before the acceptor closes, because the close wakes the suspended accept
  // loop, which then runs after this object is gone. Sessions hold no reference to the listener
  // and carry on.
  ~Listener() {
    *alive_ = false;
    boost::system::error_code ec;
    acceptor_.close(ec);
  }

  int port() const { return port_; }
  const std::string& key() const { return key_; }

 private:
  asio::awaitable<void> accept_loop(std::shared_ptr<bool> alive) {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
      // Must come first after the await: the listener may be destroyed by now, and the flag is
      // readable because the coroutine has its own copy of the pointer.
      if (!*alive) co_return;
      if (ec) continue;
      auto session = std::make_shared<Session>(engine_, kind_, std::move(socket));
      // The captured pointer keeps the session alive until run returns.
      asio::co_spawn(
          engine_.io(), [session]() -> asio::awaitable<void> { co_await session->run(); }, asio::detached);
    }
  }

  Engine& engine_;
  InboundKind kind_;
  tcp::acceptor acceptor_;
  // The "host|port" text this listener was made for, which apply_one compares.
  std::string key_;
  int port_ = 0;
  // Shared with the accept loop, which can outlive the listener.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

Inbounds::Inbounds(Engine& engine) : engine_(engine) {}
// Defined here because unique_ptr needs the complete Listener to delete it.
Inbounds::~Inbounds() = default;

void Inbounds::apply(const Settings& settings) {
  std::string host = "127.0.0.1";
  // Without allow_lan just this machine can connect. With it, "*" becomes the IPv6 any-address and
  // other values are taken as an address.
  if (settings.allow_lan) host = settings.bind_address == "*" ? "::" : settings.bind_address;
  apply_one(InboundKind::mixed, settings.mixed_port, host);
  apply_one(InboundKind::http, settings.port, host);
  apply_one(InboundKind::socks, settings.socks_port, host);
}

void Inbounds::apply_one(InboundKind kind, int port, const std::string& host) {
  // The enum value is the slot index (mixed 0, http 1, socks 2), so a new kind needs a larger
  // array.
  auto& slot = listeners_[static_cast<int>(kind)];
  std::string key = port == 0 ? "" : fmt::format("{}|{}", host, port);
  if (slot && slot->key() == key) return;
  // The old listener has to close before the new one binds, or a change of host on the same port
  // could collide with it.
  slot.reset();
  if (key.empty()) return;
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    engine_.log().error(
        fmt::format("Start {} server error: listen tcp {}:{}: invalid address", kind_title(kind), host, port));
    return;
  }
  slot = std::make_unique<Listener>(engine_, kind, tcp::endpoint(address, static_cast<unsigned short>(port)), key);
}

int Inbounds::bound_port(InboundKind kind) const {
  const auto& slot = listeners_[static_cast<int>(kind)];
  // 0 stands both for a kind that is off and for one whose bind failed.
  return slot ? slot->port() : 0;
}

}  // namespace standin
