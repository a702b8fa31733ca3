#include "startup/local_server.hpp"

#include <openssl/crypto.h>

#include <array>
#include <chrono>
#include <mutex>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "logging/log.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/failure_sink.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "startup/connection_table.hpp"
#include "startup/form_query.hpp"
#include "startup/request_io.hpp"

namespace server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using logging::LogCategory;

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::server";
constexpr std::string_view kTokenHeader = "x-instance-token";
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// A request must arrive whole within this long; a hand-over sends its
// request at once, so only idle connections meet the limit.
constexpr auto kIdleLimit = std::chrono::seconds(5);
// More connections at once than later starts and PAC fetches need; beyond
// it the oldest is closed, which keeps descriptors for the client's saves.
constexpr std::size_t kMaxConnections = 32;
constexpr std::uint64_t kBodyLimit = 16 * 1024;
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

using Request = http::request<http::string_body>;

struct Context {
  std::string token;
  const ServerFlags* flags;
  std::shared_ptr<ServerHooks> hooks;
  std::shared_ptr<ConnectionTable> connections;
};

Reply reply(http::status status, std::string body, std::string_view content_type = "text/plain; charset=utf-8") {
  Reply out{status, 11};
  if (!content_type.empty()) out.set(http::field::content_type, content_type);
  out.body() = std::move(body);
  return out;
}

Reply not_found() { return reply(http::status::not_found, "", ""); }

// The token is compared in constant time, so its bytes cannot be guessed
// from how fast a wrong one is refused.
bool token_matches(const Request& request, std::string_view token) {
  auto header = request.find(kTokenHeader);
  if (header == request.end()) return false;
  std::string_view given = header->value();
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

void start_restore(std::shared_ptr<ServerHooks> hooks) {
  runtime::spawn([hooks]() -> runtime::Task<void> {
    auto job = [hooks] { restore_from_secondary(*hooks); };
    co_await runtime::spawn_blocking(std::move(job));
  });
}

void start_scheme(std::shared_ptr<ServerHooks> hooks, std::string param) {
  runtime::spawn([hooks, param = std::move(param)]() -> runtime::Task<void> {
    auto resolving = hooks->resolve_scheme(param);
    co_await std::move(resolving);
  });
}

Reply visible(const Request& request, const Context& context) {
  if (!token_matches(request, context.token)) return not_found();
  if (!context.flags->app_ready.load()) return reply(http::status::service_unavailable, "starting");
  start_restore(context.hooks);
  return reply(http::status::ok, "ok");
}

Reply scheme(const Request& request, std::string_view query, const Context& context) {
  auto param = form_value(query, "param");
  if (!param.ok() || !*param) return reply(http::status::bad_request, "Invalid query string");
  if (!token_matches(request, context.token)) return not_found();
  if (!context.flags->app_ready.load()) return reply(http::status::service_unavailable, "starting");
  start_scheme(context.hooks, std::move(**param));
  return reply(http::status::ok, "ok");
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

runtime::Task<Reply> pac(const Context& context) {
  if (!context.flags->pac_active.load())
    co_return reply(http::status::service_unavailable, "PAC endpoint is inactive", "");
  std::optional<std::string> configured = co_await context.hooks->pac_file_content();
  std::uint16_t port = co_await context.hooks->current_mixed_port();
  std::string text = configured ? std::move(*configured) : std::string(kDefaultPacText);
  co_return reply(http::status::ok, replace_all(std::move(text), "%mixed-port%", std::to_string(port)),
                  "application/x-ns-proxy-autoconfig");
}

runtime::Task<Reply> route(const Request& request, const Context& context) {
  std::string_view target = request.target();
  std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  if (path == "/commands/visible") co_return visible(request, context);
  if (path == "/commands/scheme") co_return scheme(request, query, context);
  if (path == "/commands/pac") co_return co_await pac(context);
  co_return not_found();
}

// Closing with the rest of a request unread would reset the connection and
// could take the answer with it: the rest is read and dropped first, within
// the idle limit.
runtime::Task<void> drain_before_close(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(kIdleLimit);
  std::array<char, 16 * 1024> sink;
  for (std::size_t drained = 0; drained < kDrainLimit;) {
    auto [error, read] = co_await stream.async_read_some(asio::buffer(sink), kUseTuple);
    if (error) co_return;
    drained += read;
  }
}

runtime::Task<void> exchange_requests(beast::tcp_stream& stream, const Context& context) {
  beast::flat_buffer buffer;
  for (;;) {
    RequestParser parser;
    parser.header_limit(kRequestHeaderLimit);
    parser.body_limit(kBodyLimit);
    stream.expires_after(kIdleLimit);
    boost::system::error_code read_error = co_await read_request(stream, buffer, parser, kRequestHeaderLimit);
    if (read_error == http::error::header_limit) {
      // Answered, so a later start stops at once instead of taking the
      // closed connection for an instance that is still starting.
      Reply refused = reply(http::status::request_header_fields_too_large, "the request is too long");
      refused.keep_alive(false);
      refused.prepare_payload();
      boost::system::error_code refusal_error = co_await write_reply(stream, refused);
      if (!refusal_error) co_await drain_before_close(stream);
      co_return;
    }
    if (read_error) co_return;
    Request request = parser.release();
    Reply out = co_await route(request, context);
    out.keep_alive(request.keep_alive());
    out.prepare_payload();
    boost::system::error_code write_error = co_await write_reply(stream, out);
    if (write_error || !out.keep_alive()) co_return;
  }
}

// Runs on the socket's own strand, where the table's closer ends it too.
runtime::Task<void> serve_connection(tcp::socket socket, std::shared_ptr<const Context> context) {
  auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  std::weak_ptr<beast::tcp_stream> weak = stream;
  auto strand = stream->get_executor();
  ConnectionTable::Admission admitted = context->connections->admit([weak, strand] {
    asio::post(strand, [weak] {
      if (auto open = weak.lock()) open->close();
    });
  });
  co_await exchange_requests(*stream, *context);
}

void report(std::exception_ptr failure) {
  if (failure && !runtime::is_cancellation(failure)) {
    runtime::report_failure("embedded server failed: " + runtime::describe(failure));
  }
}

// Every use of the acceptor happens on the server's strand, the shutdown's
// close too.
runtime::Task<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<const Context> context,
                                runtime::RuntimeHandle handle) {
  for (;;) {
    auto [error, socket] = co_await acceptor->async_accept(asio::make_strand(handle.executor()), kUseTuple);
    if (error == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (error) {
      // Out of descriptors and the like: let connections end before trying again.
      co_await runtime::sleep(kAcceptPause);
      continue;
    }
    auto strand = socket.get_executor();
    asio::co_spawn(strand, serve_connection(std::move(socket), context), report);
  }
}

struct ShutdownSlot {
  std::mutex lock;
  bool filled = false;
  std::optional<runtime::oneshot::Sender<ShutdownSignal>> sender;
};

ShutdownSlot& shutdown_slot() {
  static ShutdownSlot slot;
  return slot;
}

ServerFlags& process_flags() {
  static ServerFlags flags;
  return flags;
}

constexpr int kNoPort = -1;
std::atomic<int> reserved_port{kNoPort};

}  // namespace

void restore_from_secondary(ServerHooks& hooks) {
  QN_LOG_INFO(LogCategory::Window, "Restoring the application window from a secondary instance");
  hooks.restore_window();
}

void serve_embedded(tcp::acceptor listener, std::string token, const ServerFlags& flags,
                    std::shared_ptr<ServerHooks> hooks, runtime::oneshot::Receiver<ShutdownSignal> shutdown) {
  auto handle = runtime::RuntimeHandle::current();
  auto strand = asio::make_strand(handle.executor());
  // The listener stays on the runtime's context it was made on, its uses on
  // the strand. Handing its socket over (release()) needs a Windows call
  // that older systems and Wine lack, and then throws.
  auto acceptor = std::make_shared<tcp::acceptor>(std::move(listener));
  auto context = std::make_shared<const Context>(
      Context{std::move(token), &flags, std::move(hooks), std::make_shared<ConnectionTable>(kMaxConnections)});
  asio::co_spawn(strand, accept_loop(acceptor, context, handle), report);
  handle.spawn([acceptor, strand, shutdown = std::move(shutdown)]() mutable -> runtime::Task<void> {
    // A dropped sender ends the wait as the signal does.
    auto signal = co_await shutdown.receive();
    (void)signal;
    asio::post(strand, [acceptor] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    });
  });
}

void start_embedded_server(tcp::acceptor listener, const InstanceRecord& record, std::shared_ptr<ServerHooks> hooks) {
  auto [sender, receiver] = runtime::oneshot::channel<ShutdownSignal>();
  {
    auto& slot = shutdown_slot();
    std::lock_guard guard(slot.lock);
    // Filled once per process; the sender of a second start is dropped
    // here, which ends that server's wait at once.
    if (!slot.filled) {
      slot.filled = true;
      slot.sender.emplace(std::move(sender));
    }
  }
  serve_embedded(std::move(listener), record.token, process_flags(), std::move(hooks), std::move(receiver));
}

void shutdown_embedded_server() {
  QN_LOG_INFO(LogCategory::Window, "shutting down embedded server");
  auto& slot = shutdown_slot();
  std::lock_guard guard(slot.lock);
  if (!slot.sender) return;
  std::optional<runtime::oneshot::Sender<ShutdownSignal>> taken;
  taken.emplace(std::move(*slot.sender));
  slot.sender.reset();
  (void)std::move(*taken).send(ShutdownSignal{});
}

Result<std::uint16_t> embedded_server_port() {
  int port = reserved_port.load();
  if (port == kNoPort) return Error("embedded server port is not initialized");
  return static_cast<std::uint16_t>(port);
}

void store_embedded_server_port(std::uint16_t port) {
  int empty = kNoPort;
  reserved_port.compare_exchange_strong(empty, port);
}

void mark_app_ready() { process_flags().app_ready.store(true); }

void set_pac_active(bool active) { process_flags().pac_active.store(active); }

void embed_server() {
  if (reserved_port.load() == kNoPort) {
    QN_LOG_ERROR(LogCategory::Window, "embedded server was not reserved during singleton check");
  }
}

}  // namespace server
