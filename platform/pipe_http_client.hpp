#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "error/result.hpp"

// HTTP/1.1 over a named pipe, with a pool of kept-alive connections, a time
// limit per attempt, a number of attempts and a pause between them.
//
//   auto client = PipeHttpClient::create(executor, "\\\\.\\pipe\\svc", options);
//   auto response = co_await (*client)->send(std::move(request), std::nullopt);
namespace platform {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct PipeHttpOptions {
  std::chrono::nanoseconds attempt_timeout{std::chrono::milliseconds(50)};
  std::size_t max_attempts = 8;
  std::chrono::nanoseconds retry_delay{std::chrono::milliseconds(150)};
  // Runs for every new connection with the server's process id, before a
  // byte is written; a failure fails the connection.
  std::function<Status(std::uint32_t server_process_id)> check_server;
  // Asked after a failed attempt that would be repeated: true when nothing
  // will serve the pipe any more (its server's process has ended for good),
  // which makes that failure the request's error at once.
  std::function<bool()> server_ended;
};

class PipeHttpClient {
 public:
  // Fails for a pipe name that no endpoint can have.
  static Result<std::shared_ptr<PipeHttpClient>> create(boost::asio::any_io_executor executor, std::string pipe_name,
                                                        PipeHttpOptions options);
  ~PipeHttpClient();

  // Sends the request (Host and User-Agent added) and gives the response
  // whatever its status. Each attempt is limited by `attempt_timeout`, or by
  // the options' limit; failed attempts are repeated up to max_attempts,
  // unless `server_ended` says no server is left to answer.
  boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request,
                                                    std::optional<std::chrono::nanoseconds> attempt_timeout);

  struct Impl;

 private:
  explicit PipeHttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
