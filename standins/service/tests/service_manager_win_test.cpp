// The stand-in service under the Service Control Manager: the installer
// registers and starts it there, the manager runs it and it serves its pipe,
// and the uninstaller stops and removes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/pipe_server_connect.hpp"
#include "platform/process_exists.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/windows/win_support.hpp"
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

// The installer (with --install-service) or the uninstaller, run to its end,
// exits 0.
::testing::AssertionResult exits_cleanly(const char* program, const std::vector<std::string>& args) {
  auto run = platform::run_captured(program, args, kProgramLimit);
  if (!run.ok()) return ::testing::AssertionFailure() << program << " failed: " << run.error().chain();
  if (run->exit_code != 0) return ::testing::AssertionFailure() << program << ": " << run->standard_error;
  return ::testing::AssertionSuccess();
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
  ASSERT_TRUE(exits_cleanly(STANDIN_SERVICE_INSTALL, {"--install-service"}));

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

  EXPECT_TRUE(exits_cleanly(STANDIN_SERVICE_UNINSTALL, {}));
  EXPECT_TRUE(ended_within(info->pid, 30s));
  auto gone = scm::query_service(kServiceName);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().find<platform::SystemError>()->code, scm::kErrorServiceDoesNotExist);
}

// The manager's state once it leaves Running, or what it still reports
// after `limit`.
Result<scm::ServiceInfo> state_after_running(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto info = scm::query_service(kServiceName);
    if (!info.ok() || info->state != scm::State::Running || std::chrono::steady_clock::now() > deadline) return info;
    std::this_thread::sleep_for(20ms);
  }
}

// Windows' manager watches the service's process: one that ends without
// reporting SERVICE_STOPPED leaves the service stopped, its exit code
// ERROR_PROCESS_ABORTED, and the service starts again.
TEST(StandinServiceManagerTest, AServiceWhoseProcessIsKilledIsStopped) {
  if (platform::testing::on_debians_own_wine()) {
    GTEST_SKIP() << "Debian's own Wine was chosen (QUENOR_WINE=system): its manager keeps a killed service Running";
  }
  ASSERT_TRUE(exits_cleanly(STANDIN_SERVICE_INSTALL, {"--install-service"}));
  auto running = scm::query_service(kServiceName);
  QN_ASSERT_OK(running);
  ASSERT_EQ(running->state, scm::State::Running);

  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running->pid);
  ASSERT_NE(process, nullptr) << ::GetLastError();
  EXPECT_TRUE(::TerminateProcess(process, 1)) << ::GetLastError();
  EXPECT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  ::CloseHandle(process);
  auto stopped = state_after_running(30s);
  QN_ASSERT_OK(stopped);
  EXPECT_EQ(stopped->state, scm::State::Stopped);
  EXPECT_EQ(stopped->pid, 0u);
  EXPECT_EQ(stopped->exit_code, static_cast<std::uint32_t>(ERROR_PROCESS_ABORTED));

  // The installer starts the stopped service again.
  ASSERT_TRUE(exits_cleanly(STANDIN_SERVICE_INSTALL, {"--install-service"}));
  auto restarted = scm::query_service(kServiceName);
  QN_ASSERT_OK(restarted);
  EXPECT_EQ(restarted->state, scm::State::Running);
  auto server = pipe_server();
  QN_ASSERT_OK(server);
  EXPECT_EQ(*server, restarted->pid);

  EXPECT_TRUE(exits_cleanly(STANDIN_SERVICE_UNINSTALL, {}));
  EXPECT_TRUE(ended_within(restarted->pid, 30s));
}

TEST(StandinServiceManagerTest, AReinstallReplacesTheRunningService) {
  ASSERT_TRUE(exits_cleanly(STANDIN_SERVICE_INSTALL, {"--install-service"}));
  auto first = scm::query_service(kServiceName);
  QN_ASSERT_OK(first);

  // The installer stops the service before it replaces the program.
  ASSERT_TRUE(exits_cleanly(STANDIN_SERVICE_INSTALL, {"--install-service"}));
  EXPECT_TRUE(ended_within(first->pid, 30s));
  auto second = scm::query_service(kServiceName);
  QN_ASSERT_OK(second);
  EXPECT_EQ(second->state, scm::State::Running);
  EXPECT_NE(second->pid, first->pid);
  auto server = pipe_server();
  QN_ASSERT_OK(server);
  EXPECT_EQ(*server, second->pid);

  EXPECT_TRUE(exits_cleanly(STANDIN_SERVICE_UNINSTALL, {}));
  EXPECT_TRUE(ended_within(second->pid, 30s));
}

}  // namespace
