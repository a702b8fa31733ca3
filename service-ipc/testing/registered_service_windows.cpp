// The service registered with the Service Control Manager and run there.
#include <chrono>
#include <thread>

#include "platform/process_exists.hpp"
#include "platform/service_manager.hpp"
#include "platform/start_program.hpp"
#include "platform/testing/process_kill.hpp"
#include "service-ipc/pipe_server_check.hpp"
#include "service-ipc/testing/service_fixture.hpp"
#include "standins/service/service_control.hpp"

namespace service_testing {
namespace {

using tarnwell_service_ipc::execution::kServiceName;

// Registers, starts, then asks the manager for the process id, in that order; the first step that
// fails returns its error.
Result<std::uint32_t> start() {
  // Under Wine the build path has no drive; it takes the current one.
  QN_CHECK(service_standin::register_service(fs::absolute(STANDIN_SERVICE)));
  QN_CHECK(service_standin::start_service());
  QN_TRY(auto info, platform::service_manager::query_service(kServiceName));
  if (info.state != platform::service_manager::State::Running) return Error("the service is not running");
  return info.pid;
}

// Wine starts programs slowly on a loaded machine.
bool ended_within(std::uint32_t pid, std::chrono::seconds limit) {
  // The steady clock keeps the limit right when the wall clock is changed. A process that is
  // already gone counts as ended without any wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (platform::process_exists(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

std::uint32_t spawn(const fs::path& program, const std::vector<std::string>& args) {
  auto started = platform::start_program(fs::absolute(program), args, fs::current_path());
  return started.ok() ? *started : 0;
}

void kill_and_reap(std::uint32_t pid) {
  // Zero stands for a program that did not start, so there is nothing to kill or wait for.
  if (pid == 0) return;
  platform::testing::kill_process(pid);
  ended_within(pid, std::chrono::seconds(60));
}

void stop_registered_service(std::uint32_t pid) {
  // Killing is the fallback for when the manager's stop fails; either way the wait is limited to
  // 60 seconds.
  if (!service_standin::stop_service().ok()) platform::testing::kill_process(pid);
  ended_within(pid, std::chrono::seconds(60));
}

std::uint32_t start_registered_service() {
  // The steps sit in start() because they return early with a Result; here an error becomes a test
  // failure and the id 0.
  auto started = start();
  if (started.ok()) return *started;
  ADD_FAILURE() << started.error().chain();
  return 0;
}

}  // namespace service_testing
