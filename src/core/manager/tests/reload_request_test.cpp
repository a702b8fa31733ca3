// The bytes of the reload request on the controller pipe, read by a bare
// listener: the stand-in core's request log leaves out the Authorization
// header, so its absence is seen here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/manager/core_manager.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "error/testing/result_assertions.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "platform/pipe_name.hpp"

namespace manager {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPipeName = "\\\\.\\pipe\\kestrin-mihomo-sidecar-reload-test";

// Accepts one connection, keeps what arrives until the body is complete,
// and answers with `reply`.
class RecordingListener {
 public:
  RecordingListener(const std::filesystem::path& path, std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    std::filesystem::remove(path);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingListener() {
    thread_.join();
    ::close(fd_);
  }
  std::string request() {
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  void serve() {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[4096];
    while (!complete()) {
      ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    ssize_t sent = ::write(client, reply_.data(), reply_.size());
    (void)sent;
    ::close(client);
  }
  bool complete() const {
    auto head_end = received_.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    auto length_at = received_.find("content-length: ");
    if (length_at == std::string::npos) length_at = received_.find("Content-Length: ");
    if (length_at == std::string::npos) return true;
    std::size_t length = std::stoul(received_.substr(length_at + 16));
    return received_.size() >= head_end + 4 + length;
  }

  int fd_ = -1;
  std::string reply_;
  std::string received_;
  std::thread thread_;
};

class ReloadRequestTest : public validate_testing::CoreTest {};

TEST_F(ReloadRequestTest, PipeRequestCarriesForceAndThePathButNoCredentials) {
  auto socket = platform::pipe_path(kPipeName);
  QN_ASSERT_OK(socket);
  RecordingListener listener(*socket, "HTTP/1.1 400 Bad Request\r\nContent-Length: 18\r\n\r\n{\"message\":\"boom\"}");
  mihomo::MihomoConfig config;
  config.protocol = mihomo::Protocol::LocalSocket;
  config.socket_path = kPipeName;
  config.secret = "secret-for-tcp-only";
  auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
  QN_ASSERT_OK(http);
  CoreManager::global().set_mihomo(std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http}));

  std::string path = R"(C:\Users\a b\tarnwell.yaml)";
  auto reloaded =
      run([path]() -> runtime::Task<Status> { co_return co_await CoreManager::global().reload_via_api(path); });
  CoreManager::global().set_mihomo(nullptr);
  ASSERT_FALSE(reloaded.ok());
  EXPECT_EQ(reloaded.error().message(), "Failed Response, boom");

  std::string request = listener.request();
  EXPECT_THAT(request, ::testing::StartsWith("PUT /configs?force=true HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nHost: localhost\r\n"));
  EXPECT_THAT(request, Not(HasSubstr("uthorization")));
  EXPECT_THAT(request, Not(HasSubstr("secret-for-tcp-only")));
  EXPECT_THAT(request, ::testing::EndsWith("\r\n\r\n{\"path\":\"C:\\\\Users\\\\a b\\\\tarnwell.yaml\"}"));
}

}  // namespace
}  // namespace manager
