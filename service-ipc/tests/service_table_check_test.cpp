// The pipe server check against service entries a test writes itself into
// the platform's service table.
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/linux/service_table.hpp"
#include "platform/pipe_listener.hpp"
#include "runtime/runtime_handle.hpp"
#include "service-ipc/pipe_server_check.hpp"
#include "service-ipc/testing/service_fixture.hpp"

namespace tarnwell_service_ipc {
namespace {

using PipeServerCheckTest = service_testing::ServiceTest;

TEST_F(PipeServerCheckTest, ForeignPipeServerIsRefusedBeforeAByteIsSent) {
  auto listener = platform::PipeListener::create(runtime->handle().executor(), kServicePipe);
  ASSERT_TRUE(listener.ok());
  platform::service_manager::ServiceInfo info;
  info.state = platform::service_manager::State::Running;
  info.pid = 1;
  info.start_name = "LocalSystem";
  ASSERT_TRUE(platform::linux_impl::set_service_entry(execution::kServiceName, info).ok());

  auto received = runtime->handle().spawn_owned([&listener]() -> runtime::Task<std::size_t> {
    auto connection = co_await listener->accept();
    if (!connection.ok()) co_return 99;
    char byte = 0;
    auto [ec, n] = co_await connection->stream.async_read_some(boost::asio::buffer(&byte, 1),
                                                               boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return n;
  });
  auto refused = run([]() -> runtime::Task<Result<std::shared_ptr<client::ServiceClient>>> {
    co_return co_await client::acquire_client();
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "Failed to connect to IPC server: Windows named-pipe server does not match the registered LocalSystem "
            "service process");
  auto bytes = run([&received]() -> runtime::Task<Result<std::size_t>> { co_return co_await received.join(); });
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, 0u);
}

TEST_F(PipeServerCheckTest, ServicePipeEndedTable) {
  using platform::service_manager::StartType;
  using platform::service_manager::State;
  EXPECT_TRUE(execution::service_pipe_ended()) << "a service that is not registered";
  struct Case {
    State state;
    StartType start;
    std::uint32_t exit_code;
    bool ended;
  };
  const std::vector<Case> cases{
      {State::Stopped, StartType::Demand, 0, true},   {State::Stopped, StartType::Auto, 1067, true},
      {State::Stopped, StartType::Auto, 1077, false}, {State::StartPending, StartType::Demand, 0, false},
      {State::Running, StartType::Demand, 0, false},  {State::StopPending, StartType::Auto, 0, false},
  };
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (const Case& c : cases) {
    platform::service_manager::ServiceInfo info;
    info.state = c.state;
    info.pid = c.state == State::Stopped ? 0 : self;
    info.start_type = c.start;
    info.exit_code = c.exit_code;
    info.start_name = "LocalSystem";
    ASSERT_TRUE(platform::linux_impl::set_service_entry(execution::kServiceName, info).ok());
    EXPECT_EQ(execution::service_pipe_ended(), c.ended)
        << static_cast<int>(c.state) << " " << static_cast<int>(c.start) << " " << c.exit_code;
  }
}

TEST_F(PipeServerCheckTest, PipeServerCheckTable) {
  using platform::service_manager::State;
  EXPECT_EQ(execution::verify_service_pipe_server(7).error().chain(),
            "failed to query registered service tarnwell_service: the service tarnwell_service does not exist");
  struct Case {
    State state;
    std::uint32_t pid;
    std::string account;
    std::uint32_t server;
    bool accepted;
  };
  // A running service's process exists: this test's own stands for it.
  const auto self = static_cast<std::uint32_t>(::getpid());
  const std::vector<Case> cases{
      {State::Running, self, "LocalSystem", self, true}, {State::Running, self, "NT AUTHORITY\\SYSTEM", self, true},
      {State::Running, self, "LOCALSYSTEM", self, true}, {State::Running, self, "LocalSystem", self + 1, false},
      {State::Running, self, "LocalSystem", 0, false},   {State::Running, self, ".\\someone", self, false},
      {State::Stopped, 0, "LocalSystem", self, false},
  };
  for (const Case& c : cases) {
    platform::service_manager::ServiceInfo info;
    info.state = c.state;
    info.pid = c.pid;
    info.start_name = c.account;
    ASSERT_TRUE(platform::linux_impl::set_service_entry(execution::kServiceName, info).ok());
    auto verdict = execution::verify_service_pipe_server(c.server);
    EXPECT_EQ(verdict.ok(), c.accepted) << c.account << " " << c.server;
    if (!c.accepted) {
      EXPECT_EQ(verdict.error().message(),
                "Windows named-pipe server does not match the registered LocalSystem service process");
    }
  }
}

}  // namespace
}  // namespace tarnwell_service_ipc
