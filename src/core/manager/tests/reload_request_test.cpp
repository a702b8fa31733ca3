// The bytes of the reload request on the controller pipe, read by a bare
// listener: the stand-in core's request log leaves out the Authorization
// header, so its absence is seen here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/manager/core_manager.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "error/testing/result_assertions.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "platform/pipe_listener.hpp"

namespace manager {
namespace {

namespace asio = boost::asio;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPipeName = "\\\\.\\pipe\\kestrin-mihomo-sidecar-reload-test";

// Accepts one connection on the pipe, keeps what arrives until the body is
// complete, and answers with `reply`.
class RecordingListener {
 public:
  // The pipe exists before the constructor returns, so a client can connect right away. If it
  // cannot be created, no thread starts and request() returns an empty string.
  explicit RecordingListener(std::string reply) : reply_(std::move(reply)) {
    auto listener = platform::PipeListener::create(io_.get_executor(), kPipeName);
    QN_EXPECT_OK(listener);
    if (!listener.ok()) return;
    listener_.emplace(std::move(*listener));
    asio::co_spawn(io_, serve(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RecordingListener() {
    if (thread_.joinable()) thread_.join();
  }
  // Joining first means that received_ is read only after the listener's thread has finished with
  // it. The join waits for serve to end, so a client must have connected.
  std::string request() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  asio::awaitable<void> serve() {
    auto connection = co_await listener_->accept();
    if (!connection.ok()) co_return;
    char buffer[4096];
    while (!complete()) {
      // Errors come back as a value here, so a client that hangs up ends the loop instead of
      // throwing, and what has arrived so far is kept.
      auto [error, got] =
          co_await connection->stream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      if (error || got == 0) break;
      received_.append(buffer, got);
    }
    co_await asio::async_write(connection->stream, asio::buffer(reply_), asio::as_tuple(asio::use_awaitable));
    listener_->close();
  }
  // The request is complete when the head, its blank line and the announced body are all there.
  // With the blank line found at 100 and a length of 20, that takes 100 + 4 + 20 = 124 bytes.
  // Without a length header the head alone is enough.
  bool complete() const {
    auto head_end = received_.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    auto length_at = received_.find("content-length: ");
    if (length_at == std::string::npos) length_at = received_.find("Content-Length: ");
    if (length_at == std::string::npos) return true;
    // Both spellings searched for are 16 characters long, including the colon and the space, so
    // the number begins there; stoul stops at the line's end.
    std::size_t length = std::stoul(received_.substr(length_at + 16));
    return received_.size() >= head_end + 4 + length;
  }

  // Declared first and so destroyed last, after the listener that was created on its executor.
  asio::io_context io_;
  std::optional<platform::PipeListener> listener_;
  std::string reply_;
  std::string received_;
  std::thread thread_;
};

class ReloadRequestTest : public validate_testing::CoreTest {};

TEST_F(ReloadRequestTest, PipeRequestCarriesForceAndThePathButNoCredentials) {
  // The reply's body is exactly 18 bytes long. Its status 400 makes the reload fail, and its
  // message must reach the caller's error.
  RecordingListener listener("HTTP/1.1 400 Bad Request\r\nContent-Length: 18\r\n\r\n{\"message\":\"boom\"}");
  mihomo::MihomoConfig config;
  config.protocol = mihomo::Protocol::LocalSocket;
  config.socket_path = kPipeName;
  // A value that is easy to find, so the check below can show that it is not sent over the pipe.
  config.secret = "secret-for-tcp-only";
  auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
  QN_ASSERT_OK(http);
  CoreManager::global().set_mihomo(std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http}));

  std::string path = R"(C:\Users\a b\tarnwell.yaml)";
  auto reloaded =
      run([path]() -> runtime::Task<Status> { co_return co_await CoreManager::global().reload_via_api(path); });
  // The client is global, so it is removed before the first assertion that could end the test.
  CoreManager::global().set_mihomo(nullptr);
  ASSERT_FALSE(reloaded.ok());
  EXPECT_EQ(reloaded.error().message(), "Failed Response, boom");

  std::string request = listener.request();
  EXPECT_THAT(request, ::testing::StartsWith("PUT /configs?force=true HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nHost: localhost\r\n"));
  // Leaving out the first letter matches the header name with a capital or a small a.
  EXPECT_THAT(request, Not(HasSubstr("uthorization")));
  EXPECT_THAT(request, Not(HasSubstr("secret-for-tcp-only")));
  // JSON doubles each backslash of the path, while the space stays as it is.
  EXPECT_THAT(request, ::testing::EndsWith("\r\n\r\n{\"path\":\"C:\\\\Users\\\\a b\\\\tarnwell.yaml\"}"));
}

}  // namespace
}  // namespace manager
