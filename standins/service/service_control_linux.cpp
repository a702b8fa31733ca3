#include "standins/service/service_control.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/linux/local_socket.hpp"
#include "platform/linux/service_table.hpp"
#include "platform/pipe_name.hpp"
#include "platform/service_manager.hpp"
#include "service-ipc/ipc_command.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace service_standin {
namespace scm = platform::service_manager;
using tarnwell_service_ipc::execution::kServiceName;
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(20);
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);

// Starts the program in a session of its own, not as our child, so that it
// outlives the installer; its pid comes back through a pipe.
Result<pid_t> start_detached(const std::filesystem::path& binary) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error::from_os(errno, "failed to create a pipe");
  pid_t first = ::fork();
  if (first < 0) return Error::from_os(errno, "failed to fork");
  if (first == 0) {
    ::setsid();
    pid_t service = ::fork();
    if (service == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    (void)::write(report[1], &service, sizeof(service));
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t service = -1;
  ssize_t n = ::read(report[0], &service, sizeof(service));
  ::close(report[0]);
  ::waitpid(first, nullptr, 0);
  if (n != sizeof(service) || service <= 0) return Error("failed to start the service");
  return service;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

Status wait_for_pipe(pid_t pid) {
  QN_TRY(auto path, platform::pipe_path(tarnwell_service_ipc::kServicePipe));
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!alive(pid)) return Error("the service ended while starting");
    auto attempt = platform::linux_impl::try_connect_local(path);
    if (attempt.fd >= 0) {
      ::close(attempt.fd);
      return {};
    }
    std::this_thread::sleep_for(kWaitStep);
  }
  return Error("the service did not open its pipe in time");
}

}  // namespace

Status register_service(const std::filesystem::path& binary) {
  scm::ServiceInfo info;
  info.state = scm::State::Stopped;
  info.start_type = scm::StartType::Auto;
  info.binary_path = binary.string();
  info.start_name = "LocalSystem";
  return platform::linux_impl::set_service_entry(kServiceName, info);
}

Status start_service() {
  QN_TRY(auto info, scm::query_service(kServiceName));
  if (info.state == scm::State::Running && info.pid != 0 && alive(static_cast<pid_t>(info.pid))) return {};
  QN_TRY(pid_t pid, start_detached(info.binary_path));
  info.state = scm::State::Running;
  info.pid = static_cast<std::uint32_t>(pid);
  QN_CHECK(platform::linux_impl::set_service_entry(kServiceName, info));
  return wait_for_pipe(pid);
}

Status stop_service() {
  auto info = scm::query_service(kServiceName);
  if (!info.ok()) return {};
  if (info->pid != 0) {
    const auto pid = static_cast<pid_t>(info->pid);
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kWaitStep);
    if (alive(pid)) ::kill(pid, SIGKILL);
  }
  info->state = scm::State::Stopped;
  info->pid = 0;
  return platform::linux_impl::set_service_entry(kServiceName, *info);
}

Status unregister_service() { return platform::linux_impl::remove_service_entry(kServiceName); }

}  // namespace service_standin
