#include "platform/pipe_http_client.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include "platform/pipe_name.hpp"
#include "platform/pipe_server_connect.hpp"

namespace platform {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

long long milliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// One pooled connection and its watchdog. The watchdog timer is armed only
// when it is not armed already and, when it fires, looks at the request in
// flight: past its time, the stream is closed, which ends the pending write
// or read; otherwise it waits for that request's own time. So a quick
// request neither arms nor cancels a timer of its own.
struct Connection {
  Connection(PipeStream s, const asio::any_io_executor& executor) : stream(std::move(s)), watchdog(executor) {}
  PipeStream stream;
  asio::steady_timer watchdog;
  std::mutex lock;
  bool armed = false;
  bool busy = false;
  bool expired = false;
  std::chrono::steady_clock::time_point deadline;
};

void watch(const std::shared_ptr<Connection>& connection) {
  connection->armed = true;
  connection->watchdog.expires_at(connection->deadline);
  connection->watchdog.async_wait([connection](boost::system::error_code ec) {
    std::lock_guard guard(connection->lock);
    connection->armed = false;
    if (ec || !connection->busy) return;
    if (std::chrono::steady_clock::now() < connection->deadline) return watch(connection);
    connection->expired = true;
    boost::system::error_code ignored;
    connection->stream.close(ignored);
  });
}

void begin_request(const std::shared_ptr<Connection>& connection, std::chrono::steady_clock::time_point deadline) {
  std::lock_guard guard(connection->lock);
  connection->busy = true;
  connection->expired = false;
  connection->deadline = deadline;
  if (!connection->armed) watch(connection);
}

// Whether the watchdog ended the request.
bool end_request(Connection& connection) {
  std::lock_guard guard(connection.lock);
  connection.busy = false;
  return connection.expired;
}

void close(Connection& connection) {
  std::lock_guard guard(connection.lock);
  boost::system::error_code ignored;
  connection.stream.close(ignored);
  connection.watchdog.cancel();
}

}  // namespace

struct PipeHttpClient::Impl {
  asio::any_io_executor executor;
  std::string pipe_name;
  PipeHttpOptions options;
  std::mutex lock;
  std::vector<std::shared_ptr<Connection>> idle;

  std::shared_ptr<Connection> take_idle() {
    std::lock_guard guard(lock);
    if (idle.empty()) return nullptr;
    auto stream = std::move(idle.back());
    idle.pop_back();
    return stream;
  }

  void give_back(std::shared_ptr<Connection> connection) {
    std::lock_guard guard(lock);
    idle.push_back(std::move(connection));
  }

  asio::awaitable<Result<std::shared_ptr<Connection>>> open(std::chrono::steady_clock::time_point deadline) {
    if (auto pooled = take_idle()) co_return pooled;
    QN_CO_TRY(auto pipe, co_await connect_pipe_server(pipe_name, deadline));
    if (options.check_server) QN_CO_CHECK(options.check_server(pipe.server_process_id));
    co_return std::make_shared<Connection>(std::move(pipe.stream), executor);
  }

  asio::awaitable<Result<HttpResponse>> attempt(const HttpRequest& request, std::chrono::nanoseconds limit);
};

asio::awaitable<Result<HttpResponse>> PipeHttpClient::Impl::attempt(const HttpRequest& request,
                                                                    std::chrono::nanoseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QN_CO_TRY(auto connection, co_await open(deadline));
  begin_request(connection, deadline);
  auto [write_ec, written] = co_await http::async_write(connection->stream, request, kTuple);
  boost::beast::flat_buffer buffer;
  HttpResponse response;
  boost::system::error_code read_ec;
  if (!write_ec) {
    std::tie(read_ec, std::ignore) = co_await http::async_read(connection->stream, buffer, response, kTuple);
  }
  const bool expired = end_request(*connection);
  const bool reusable = !expired && !write_ec && !read_ec && response.keep_alive() && buffer.size() == 0;
  if (!reusable) close(*connection);
  if (expired) {
    co_return Error(fmt::format("request on pipe {} timed out after {} ms", pipe_name, milliseconds(limit)));
  }
  if (write_ec) {
    co_return Error::from_os(write_ec.value(),
                             fmt::format("failed to write a request to pipe {}: {}", pipe_name, write_ec.message()));
  }
  if (read_ec) {
    co_return Error::from_os(read_ec.value(),
                             fmt::format("failed to read a response from pipe {}: {}", pipe_name, read_ec.message()));
  }
  if (reusable) give_back(std::move(connection));
  co_return response;
}

PipeHttpClient::PipeHttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeHttpClient::~PipeHttpClient() {
  for (const auto& connection : impl_->idle) close(*connection);
}

Result<std::shared_ptr<PipeHttpClient>> PipeHttpClient::create(asio::any_io_executor executor, std::string pipe_name,
                                                               PipeHttpOptions options) {
  QN_CHECK(pipe_path(pipe_name));
  auto impl = std::make_unique<Impl>();
  impl->executor = std::move(executor);
  impl->pipe_name = std::move(pipe_name);
  impl->options = std::move(options);
  if (impl->options.max_attempts == 0) impl->options.max_attempts = 1;
  return std::shared_ptr<PipeHttpClient>(new PipeHttpClient(std::move(impl)));
}

asio::awaitable<Result<HttpResponse>> PipeHttpClient::send(HttpRequest request,
                                                           std::optional<std::chrono::nanoseconds> attempt_timeout) {
  request.version(11);
  request.set(http::field::host, "localhost");
  request.set(http::field::user_agent, "quenor-pipe-client");
  request.keep_alive(true);
  request.prepare_payload();
  const auto limit = attempt_timeout.value_or(impl_->options.attempt_timeout);
  asio::steady_timer pause(impl_->executor);
  std::optional<Error> last;
  for (std::size_t attempt = 1; attempt <= impl_->options.max_attempts; ++attempt) {
    auto response = co_await impl_->attempt(request, limit);
    if (response.ok()) co_return response;
    last = std::move(response).error();
    if (attempt == impl_->options.max_attempts) break;
    if (impl_->options.server_ended && impl_->options.server_ended()) break;
    pause.expires_after(impl_->options.retry_delay);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return std::move(*last);
}

}  // namespace platform
