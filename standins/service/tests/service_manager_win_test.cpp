// The stand-in service under the Service Control Manager: the installer
// registers and starts it there, the manager runs it and it serves its pipe,
// and the uninstaller stops and removes it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/pipe_server_connect.hpp"
#include "platform/process_exists.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "service-ipc/ipc_command.hpp"
#include "service-ipc/pipe_server_check.hpp"
#include "service-ipc/service_layout.hpp"

namespace {

namespace scm = platform::service_manager;
using tarnwell_service_ipc::execution::kServiceName;
using namespace std::chrono_literals;

constexpr auto kProgramLimit = 60s;

// The id of the process serving the service's pipe.
Result<std::uint32_t> pipe_server() {
  boost::asio::io_context io;
  std::optional<Result<std::uint32_t>> server;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto pipe = co_await platform::connect_pipe_server(std::string(tarnwell_service_ipc::kServicePipe),
                                                           std::chrono::steady_clock::now() + 10s);
        if (pipe.ok()) {
          server.emplace(pipe->server_process_id);
        } else {
          server.emplace(std::move(pipe).error());
        }
      },
      boost::asio::detached);
  io.run();
  return std::move(*server);
}

bool ended_within(std::uint32_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (platform::process_exists(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(StandinServiceManagerTest, InstalledServiceRunsUnderTheManagerAndServesItsPipe) {
  auto installed = platform::run_captured(STANDIN_SERVICE_INSTALL, {"--install-service"}, kProgramLimit);
  QN_ASSERT_OK(installed);
  ASSERT_EQ(installed->exit_code, 0) << installed->standard_error;

  auto info = scm::query_service(kServiceName);
  QN_ASSERT_OK(info);
  EXPECT_EQ(info->state, scm::State::Running);
  EXPECT_EQ(info->start_type, scm::StartType::Auto);
  EXPECT_EQ(info->start_name, "LocalSystem");
  auto layout = tarnwell_service_ipc::program_data_dir();
  QN_ASSERT_OK(layout);
  // The command line the manager starts, the program's path quoted.
  EXPECT_EQ(info->binary_path, "\"" + (layout->bin_dir() / "tarnwell-service.exe").string() + "\"");
  ASSERT_NE(info->pid, 0u);
  auto server = pipe_server();
  QN_ASSERT_OK(server);
  EXPECT_EQ(*server, info->pid);

  auto removed = platform::run_captured(STANDIN_SERVICE_UNINSTALL, {}, kProgramLimit);
  QN_ASSERT_OK(removed);
  EXPECT_EQ(removed->exit_code, 0) << removed->standard_error;
  EXPECT_TRUE(ended_within(info->pid, 30s));
  auto gone = scm::query_service(kServiceName);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().find<platform::SystemError>()->code, scm::kErrorServiceDoesNotExist);
}

TEST(StandinServiceManagerTest, AReinstallReplacesTheRunningService) {
  auto installed = platform::run_captured(STANDIN_SERVICE_INSTALL, {"--install-service"}, kProgramLimit);
  QN_ASSERT_OK(installed);
  ASSERT_EQ(installed->exit_code, 0) << installed->standard_error;
  auto first = scm::query_service(kServiceName);
  QN_ASSERT_OK(first);

  // The installer stops the service before it replaces the program.
  auto again = platform::run_captured(STANDIN_SERVICE_INSTALL, {"--install-service"}, kProgramLimit);
  QN_ASSERT_OK(again);
  ASSERT_EQ(again->exit_code, 0) << again->standard_error;
  EXPECT_TRUE(ended_within(first->pid, 30s));
  auto second = scm::query_service(kServiceName);
  QN_ASSERT_OK(second);
  EXPECT_EQ(second->state, scm::State::Running);
  EXPECT_NE(second->pid, first->pid);
  auto server = pipe_server();
  QN_ASSERT_OK(server);
  EXPECT_EQ(*server, second->pid);

  auto removed = platform::run_captured(STANDIN_SERVICE_UNINSTALL, {}, kProgramLimit);
  QN_ASSERT_OK(removed);
  EXPECT_TRUE(ended_within(second->pid, 30s));
}

}  // namespace
