/*
 * Serves the HTTP API on TCP addresses and on Unix sockets or, on Windows, named pipes. start
 * opens the listeners and spawns an accept loop for each; a loop spawns one serve coroutine per
 * connection. serve reads a request, gets an answer from respond, and either writes it with
 * write_reply and reads on, or gives the connection to stream until that ends. The secret is asked
 * for only on TCP connections. Sessions read the shared settings_ as they go, while a flag shared
 * with the coroutines tells them that their run is over.
 */
#include "mihomo_standin/controller.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <openssl/crypto.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#ifndef _WIN32
#include <boost/asio/local/stream_protocol.hpp>
#endif
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "mihomo_standin/ascii.hpp"
#include "mihomo_standin/json_text.hpp"
#include "mihomo_standin/pipe_listen.hpp"
#include "mihomo_standin/streams.hpp"
#include "mihomo_standin/tcp_listen.hpp"
#include "text/percent.hpp"

namespace standin {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
#ifndef _WIN32
using asio::local::stream_protocol;
#endif

namespace {

// Makes an awaited operation return its error code as part of a tuple instead of throwing, so the
// loops below can test it.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// 32 shifted left by 20 bits is 33554432 bytes, or 32 MiB. A larger body makes the read in serve
// fail, which ends the connection without a reply.
constexpr std::uint64_t kBodyLimit = 32ull << 20;

using Request = http::request<http::string_body>;

// Splits before decoding, so an encoded slash stays inside its segment: "/proxies/a%2Fb" gives
// "proxies" and "a/b". "/" gives no segments, while a trailing slash adds an empty last one.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty() || path == "/") return out;
  std::size_t start = path.front() == '/' ? 1 : 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.push_back(text::percent_decode(path.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// Splits at "&" and "=" before decoding, so encoded separators stay part of a key or value. A key
// without "=" gets an empty value.
std::map<std::string, std::string> split_query(std::string_view query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    std::size_t eq = pair.find('=');
    std::string key = text::percent_decode(pair.substr(0, eq), text::PlusIsSpace::Yes);
    std::string value =
        eq == std::string_view::npos ? "" : text::percent_decode(pair.substr(eq + 1), text::PlusIsSpace::Yes);
    out.emplace(std::move(key), std::move(value));  // the first value wins, as Go's Get
    start = end + 1;
  }
  return out;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much of
// a guess was right. The lengths must match first, or it would read past the shorter text.
bool same_secret(std::string_view given, std::string_view secret) {
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

}  // namespace

// The coroutines use this object through a plain pointer, so it must outlive them, as must the
// engine, API and test support it refers to.
class Controller::Impl {
 public:
  Impl(Engine& engine, Api& api, TestSupport& support) : engine_(engine), api_(api), support_(support) {}

  void start(const ControllerSettings& settings) {
    // Calling start again replaces the earlier listeners instead of adding to them.
    stop();
    settings_ = settings;
    // A fresh flag for each run: coroutines of the earlier run hold the old one, which stays
    // false, so a restart cannot revive them.
    alive_ = std::make_shared<bool>(true);
    if (!settings.tcp_address.empty()) start_tcp(settings.tcp_address);
    for (const auto& path : settings.sockets) start_unix(path);
#ifdef _WIN32
    for (const auto& name : settings.pipes) start_pipe(name);
#endif
  }

  // Can be called repeatedly or before the first start. It closes the listeners only; an open
  // session sees the flag when its next read completes.
  void stop() {
    // Must come before the closes, so that a loop woken by its cancelled accept finds the flag
    // already false.
    if (alive_) *alive_ = false;
    boost::system::error_code ec;
    for (auto& acceptor : tcp_acceptors_) acceptor->close(ec);
#ifdef _WIN32
    for (auto& acceptor : pipe_acceptors_) acceptor->close();
    pipe_acceptors_.clear();
#else
    for (auto& acceptor : unix_acceptors_) acceptor->close(ec);
    unix_acceptors_.clear();
#endif
    // The accept loops hold their own shared pointers, so an acceptor lives until its loop has
    // ended.
    tcp_acceptors_.clear();
  }

 private:
  void start_tcp(const std::string& address) {
    // Searches from the right because an IPv6 host has colons of its own: "[::1]:9090" gives host
    // "[::1]" and port "9090", and the brackets are cut off below. Text without a colon is taken
    // as a port alone.
    std::size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
    std::string port = colon == std::string::npos ? address : address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    // No host, as in ":9090", means the IPv6 wildcard address.
    if (host.empty()) host = "::";
    boost::system::error_code ec;
    // make_address takes only numeric addresses and does no name lookup, so "localhost" is
    // translated by hand and other names end in the error below.
    auto ip = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    auto acceptor = std::make_shared<tcp::acceptor>(engine_.io());
    unsigned long port_number = 0;
    try {
      port_number = std::stoul(port);
    } catch (const std::exception&) {
      ec = asio::error::invalid_argument;
    }
    // Must be tested before the cast to 16 bits, which would turn 65536 into 0.
    if (port_number > 65535) ec = asio::error::invalid_argument;
    tcp::endpoint endpoint;
    if (!ec) endpoint = tcp::endpoint(ip, static_cast<unsigned short>(port_number));
    if (!ec) ec = listen_tcp(*acceptor, endpoint);
    if (ec) {
      engine_.log().error(
          fmt::format("External controller listen error: listen tcp {}: {}", address, socket_error_text(ec)));
      return;
    }
    // Asks the acceptor for its address, so that with port 0 the log shows the port the system
    // chose.
    engine_.log().info("RESTful API listening at: " + endpoint_text(acceptor->local_endpoint(ec)));
    tcp_acceptors_.push_back(acceptor);
    // Passing true makes requests on this listener subject to the secret.
    asio::co_spawn(engine_.io(), accept_loop<tcp>(acceptor, alive_, true), asio::detached);
  }

#ifdef _WIN32
  // Unix sockets are not served here, as the core's Windows builds of this
  // release do not either.
  void start_unix(const std::filesystem::path& path) {
    engine_.log().error(fmt::format("External controller unix listen error: listen unix {}: {}", path.string(),
                                    socket_error_text(asio::error::operation_not_supported)));
  }

  void start_pipe(const std::string& name) {
    auto acceptor = std::make_shared<PipeAcceptor>(engine_.io().get_executor());
    if (auto ec = acceptor->listen(name)) {
      engine_.log().error(
          fmt::format("External controller pipe listen error: listen pipe {}: {}", name, socket_error_text(ec)));
      return;
    }
    engine_.log().info("RESTful API pipe listening at: " + name);
    pipe_acceptors_.push_back(acceptor);
    asio::co_spawn(engine_.io(), pipe_accept_loop(acceptor, alive_), asio::detached);
  }

  asio::awaitable<void> pipe_accept_loop(std::shared_ptr<PipeAcceptor> acceptor, std::shared_ptr<bool> alive) {
    for (;;) {
      auto [ec, pipe] = co_await acceptor->accept();
      // Closing the acceptor ends the loop; other errors are passed over and the next client is
      // awaited.
      if (!*alive || ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      // Passing false lets pipe clients in without the secret.
      asio::co_spawn(engine_.io(), serve<asio::windows::stream_handle>(std::move(pipe), false, alive), asio::detached);
    }
  }
#else
  void start_unix(const std::filesystem::path& path) {
    std::error_code fec;
    std::filesystem::create_directories(path.parent_path(), fec);
    // A socket file left by an earlier run would make bind fail with "address in use".
    std::filesystem::remove(path, fec);
    auto acceptor = std::make_shared<stream_protocol::acceptor>(engine_.io());
    boost::system::error_code ec;
    stream_protocol::endpoint endpoint(path.string());
    acceptor->open(endpoint.protocol(), ec);
    // Created private: only this user may reach an unauthenticated API.
    mode_t old_mask = ::umask(0177);
    // The mask 0177 strips everything but read and write for the owner from the new file. It
    // belongs to the whole process, so it is put back right after the bind.
    if (!ec) acceptor->bind(endpoint, ec);
    ::umask(old_mask);
    if (!ec && ::chmod(path.c_str(), 0600) != 0)
      ec = boost::system::error_code(errno, boost::system::system_category());
    // Listening starts only after the file mode is set, so no client can connect before that.
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      engine_.log().error(fmt::format("External controller unix listen error: listen unix {}: {}", path.string(),
                                      socket_error_text(ec)));
      return;
    }
    engine_.log().info("RESTful API unix listening at: " + path.string());
    unix_acceptors_.push_back(acceptor);
    asio::co_spawn(engine_.io(), accept_loop<stream_protocol>(acceptor, alive_, false), asio::detached);
  }
#endif

  // One loop for both TCP and Unix sockets. The pointers are taken by value so that the coroutine
  // owns them while it is suspended.
  template <class Protocol>
  asio::awaitable<void> accept_loop(std::shared_ptr<typename Protocol::acceptor> acceptor, std::shared_ptr<bool> alive,
                                    bool authenticated) {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(kUseTuple);
      // Tested before the error: on a closed acceptor each accept fails, and "continue" alone
      // would spin forever.
      if (!*alive) co_return;
      if (ec) continue;
      // Each connection gets its own coroutine, so a slow client does not hold up the next accept.
      asio::co_spawn(engine_.io(), serve<typename Protocol::socket>(std::move(socket), authenticated, alive),
                     asio::detached);
    }
  }

  template <class Socket>
  asio::awaitable<void> serve(Socket socket, bool authenticated, std::shared_ptr<bool> alive) {
    // Lives across requests, because a read may take in the first bytes of the next one.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser handles a single message, so each round needs a new one.
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      auto [ec, n] = co_await http::async_read(socket, buffer, parser, kUseTuple);
      if (ec || !*alive) co_return;
      Request request = parser.release();
      ApiReply reply = co_await respond(request, authenticated);
      // A stream takes the connection over for good; no further request is read from it.
      if (reply.stream) {
        co_await stream(socket, request, *reply.stream);
        co_return;
      }
      bool keep = request.keep_alive();
      if (!co_await write_reply(socket, request, reply, keep)) co_return;
      // Runs once the answer has been written, so the client has been served before the action
      // takes effect. A failed write skips it.
      if (reply.after) reply.after();
      if (!keep) co_return;
    }
  }

  void add_cors(const Request& request, http::response<http::string_body>& response) const {
    auto origin = request[http::field::origin];
    if (origin.empty()) return;
    bool any =
        std::find(settings_.allow_origins.begin(), settings_.allow_origins.end(), "*") != settings_.allow_origins.end();
    bool listed = std::find(settings_.allow_origins.begin(), settings_.allow_origins.end(), std::string(origin)) !=
                  settings_.allow_origins.end();
    if (!any && !listed) return;
    // A listed origin is echoed back, so the answer differs by origin and Vary must tell caches
    // so. With "*" the answer is the same for all. An unlisted origin gets neither header, and the
    // browser keeps the reply from the page.
    response.set(http::field::access_control_allow_origin, any ? "*" : std::string(origin));
    if (!any) response.set(http::field::vary, "Origin");
  }

  // An OPTIONS request lacking either header is not a preflight and goes on to the secret check
  // and the API.
  bool is_preflight(const Request& request) const {
    return request.method() == http::verb::options && !request[http::field::origin].empty() &&
           !request[http::field::access_control_request_method].empty();
  }

  asio::awaitable<ApiReply> respond(const Request& request, bool authenticated) {
    std::string_view target = request.target();
    std::size_t q = target.find('?');
    std::string path(target.substr(0, q));
    std::string query(q == std::string_view::npos ? "" : target.substr(q + 1));
    std::map<std::string, std::string> headers;
    for (const auto& field : request) headers[ascii_lower(field.name_string())] = std::string(field.value());
    // Logged before any check, so refused requests and preflights are recorded too.
    support_.log_request(std::string(request.method_string()), path, query, headers, request.body());
    // Answered before the secret check because browsers send no credentials with a preflight.
    // write_reply adds the headers that the browser is asking for.
    if (is_preflight(request)) {
      ApiReply reply = no_content();
      reply.status = 200;
      co_return reply;
    }
    ApiRequest api_request;
    api_request.method = request.method();
    api_request.segments = split_path(path);
    api_request.query = split_query(query);
    api_request.body = request.body();
    api_request.websocket = request[http::field::upgrade] == "websocket";
    if (authenticated && !settings_.secret.empty() && !allowed(request, api_request)) {
      co_return message_reply(401, "Unauthorized");
    }
    // Comes after the secret check, so a refused request does not reach the prepared faults.
    if (auto fault = support_.take_fault(std::string(request.method_string()), path)) {
      if (fault->delay.count() > 0) {
        asio::steady_timer timer(engine_.io(), fault->delay);
        co_await timer.async_wait(kUseTuple);
      }
      // Status 0 means a delay only: after the wait the request is handled as usual. Any other
      // status replaces the real answer.
      if (fault->status != 0) {
        ApiReply reply;
        reply.status = fault->status;
        reply.body = fault->body;
        // An empty type makes write_reply leave out the Content-Type header.
        if (reply.body.empty()) reply.content_type.clear();
        co_return reply;
      }
    }
    co_return co_await api_.handle(api_request);
  }

  bool allowed(const Request& request, const ApiRequest& api_request) const {
    auto token = api_request.query.find("token");
    // Browsers cannot set an Authorization header on a WebSocket, so the token may come in the
    // query. If it is there it decides alone, and the header is not looked at.
    if (api_request.websocket && token != api_request.query.end()) return same_secret(token->second, settings_.secret);
    std::string_view header = request[http::field::authorization];
    constexpr std::string_view kBearer = "Bearer ";
    if (header.substr(0, kBearer.size()) != kBearer) return false;
    return same_secret(header.substr(kBearer.size()), settings_.secret);
  }

  template <class Socket>
  asio::awaitable<bool> write_reply(Socket& socket, const Request& request, ApiReply& reply, bool keep) {
    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    add_cors(request, response);
    if (is_preflight(request)) {
      // The requested method and headers are echoed back as they came, not compared with a list.
      response.set(http::field::access_control_allow_methods,
                   std::string(request[http::field::access_control_request_method]));
      auto headers = request[http::field::access_control_request_headers];
      if (!headers.empty()) response.set(http::field::access_control_allow_headers, std::string(headers));
      response.set(http::field::access_control_max_age, "300");
      if (settings_.allow_private_network && request["Access-Control-Request-Private-Network"] == "true") {
        response.set("Access-Control-Allow-Private-Network", "true");
      }
    }
    response.body() = std::move(reply.body);
    response.keep_alive(keep);
    // Sets the length header from the body, so it must follow the line that fills the body.
    response.prepare_payload();
    auto [ec, n] = co_await http::async_write(socket, response, kUseTuple);
    // The write reads from this string, so it can be given back only once the write has ended,
    // whether or not it succeeded.
    api_.reply_room().give_back(std::move(response.body()));
    co_return !ec;
  }

  // Sends the messages of run_stream over the connection, as WebSocket text frames or as HTTP
  // chunks. The callback returns false when a write fails, which reports to run_stream that the
  // client can no longer be reached.
  template <class Socket>
  asio::awaitable<void> stream(Socket& socket, const Request& request, StreamSpec spec) {
    if (request[http::field::upgrade] == "websocket") {
      // Borrows the socket, which stays owned by serve. The handshake uses the request that has
      // already been read.
      beast::websocket::stream<Socket&> ws(socket);
      auto [ec] = co_await ws.async_accept(request, kUseTuple);
      if (ec) co_return;
      ws.text(true);
      co_await run_stream(engine_, spec, [&ws](std::string text) -> asio::awaitable<bool> {
        auto [wec, n] = co_await ws.async_write(asio::buffer(text), kUseTuple);
        co_return !wec;
      });
      co_return;
    }
    // Chunked: the head goes out with the first message.
    bool head_sent = false;
    // The text is taken by value, so it stays in the callback's own frame until the write is done.
    co_await run_stream(engine_, spec, [&](std::string text) -> asio::awaitable<bool> {
      if (!head_sent) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, "application/json");
        response.chunked(true);
        http::response_serializer<http::empty_body> serializer{response};
        auto [hec, hn] = co_await http::async_write_header(socket, serializer, kUseTuple);
        if (hec) co_return false;
        head_sent = true;
      }
      auto [wec, n] = co_await asio::async_write(socket, http::make_chunk(asio::buffer(text)), kUseTuple);
      co_return !wec;
    });
  }

  Engine& engine_;
  Api& api_;
  TestSupport& support_;
  ControllerSettings settings_;
  // Shared with the loops and sessions of the current run; stop sets it to false.
  std::shared_ptr<bool> alive_;
  std::vector<std::shared_ptr<tcp::acceptor>> tcp_acceptors_;
#ifdef _WIN32
  std::vector<std::shared_ptr<PipeAcceptor>> pipe_acceptors_;
#else
  std::vector<std::shared_ptr<stream_protocol::acceptor>> unix_acceptors_;
#endif
};

Controller::Controller(Engine& engine, Api& api, TestSupport& support)
    : impl_(std::make_unique<Impl>(engine, api, support)) {}
// Defined here because destroying the unique_ptr needs the full definition of Impl.
Controller::~Controller() = default;

void Controller::start(const ControllerSettings& settings) { impl_->start(settings); }
void Controller::stop() { impl_->stop(); }

}  // namespace standin
