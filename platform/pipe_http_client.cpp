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

// Closes the stream when the attempt's time is up, which ends the pending
// write or read; the flag tells the attempt why it failed.
struct AttemptClock {
  AttemptClock(const asio::any_io_executor& executor, std::shared_ptr<PipeStream> stream) : timer(executor) {
    this->stream = std::move(stream);
  }
  asio::steady_timer timer;
  std::shared_ptr<PipeStream> stream;
  bool expired = false;
};

}  // namespace

struct PipeHttpClient::Impl {
  asio::any_io_executor executor;
  std::string pipe_name;
  PipeHttpOptions options;
  std::mutex lock;
  std::vector<std::shared_ptr<PipeStream>> idle;

  std::shared_ptr<PipeStream> take_idle() {
    std::lock_guard guard(lock);
    if (idle.empty()) return nullptr;
    auto stream = std::move(idle.back());
    idle.pop_back();
    return stream;
  }

  void give_back(std::shared_ptr<PipeStream> stream) {
    std::lock_guard guard(lock);
    idle.push_back(std::move(stream));
  }

  asio::awaitable<Result<std::shared_ptr<PipeStream>>> open(std::chrono::steady_clock::time_point deadline) {
    if (auto pooled = take_idle()) co_return pooled;
    QN_CO_TRY(auto pipe, co_await connect_pipe_server(pipe_name, deadline));
    if (options.check_server) QN_CO_CHECK(options.check_server(pipe.server_process_id));
    co_return std::make_shared<PipeStream>(std::move(pipe.stream));
  }

  asio::awaitable<Result<HttpResponse>> attempt(const HttpRequest& request, std::chrono::nanoseconds limit);
};

asio::awaitable<Result<HttpResponse>> PipeHttpClient::Impl::attempt(const HttpRequest& request,
                                                                    std::chrono::nanoseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QN_CO_TRY(auto stream, co_await open(deadline));
  auto clock = std::make_shared<AttemptClock>(executor, stream);
  clock->timer.expires_at(deadline);
  clock->timer.async_wait([clock](boost::system::error_code ec) {
    if (ec) return;
    clock->expired = true;
    boost::system::error_code ignored;
    clock->stream->close(ignored);
  });
  auto [write_ec, written] = co_await http::async_write(*stream, request, kTuple);
  boost::beast::flat_buffer buffer;
  HttpResponse response;
  boost::system::error_code read_ec;
  if (!write_ec) std::tie(read_ec, std::ignore) = co_await http::async_read(*stream, buffer, response, kTuple);
  clock->timer.cancel();
  if (clock->expired) {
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
  if (response.keep_alive() && buffer.size() == 0) give_back(std::move(stream));
  co_return response;
}

PipeHttpClient::PipeHttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeHttpClient::~PipeHttpClient() = default;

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
    pause.expires_after(impl_->options.retry_delay);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return std::move(*last);
}

}  // namespace platform
