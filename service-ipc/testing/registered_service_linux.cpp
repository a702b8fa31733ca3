// The service registered in the platform's service table, run as a child.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/linux/local_socket.hpp"
#include "platform/linux/service_table.hpp"
#include "platform/pipe_name.hpp"
#include "service-ipc/ipc_command.hpp"
#include "service-ipc/pipe_server_check.hpp"
#include "service-ipc/testing/service_fixture.hpp"

extern char** environ;

namespace service_testing {
namespace {

// Works only for a direct child, such as spawn gives: waitpid blocks until it has ended and
// collects it, so no zombie is left.
void signal_and_reap(std::uint32_t pid, int signal) {
  // Zero means no process was started; kill would take it as the caller's whole process group.
  if (pid == 0) return;
  ::kill(static_cast<pid_t>(pid), signal);
  ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

}  // namespace

std::uint32_t spawn(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv, which must stay unchanged until posix_spawn
  // returns. The null entry ends the list.
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return 0;
  return static_cast<std::uint32_t>(pid);
}

void kill_and_reap(std::uint32_t pid) { signal_and_reap(pid, SIGKILL); }

void stop_registered_service(std::uint32_t pid) { signal_and_reap(pid, SIGTERM); }

std::uint32_t start_registered_service() {
  const std::uint32_t pid = spawn(STANDIN_SERVICE, {});
  auto path = platform::pipe_path(tarnwell_service_ipc::kServicePipe);
  if (pid == 0 || !path.ok()) return 0;
  // Up to 500 tries with 10 ms between them, about five seconds. The connection is closed at once,
  // as it only shows that the socket accepts clients.
  for (int i = 0; i < 500; ++i) {
    auto attempt = platform::linux_impl::try_connect_local(*path);
    if (attempt.fd >= 0) {
      ::close(attempt.fd);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::service_manager::ServiceInfo info;
  // The entry names the child's process id, so it can only be filled in after the spawn.
  info.state = platform::service_manager::State::Running;
  info.pid = pid;
  info.binary_path = STANDIN_SERVICE;
  info.start_name = "LocalSystem";
  if (!platform::linux_impl::set_service_entry(tarnwell_service_ipc::execution::kServiceName, info).ok()) return 0;
  return pid;
}

}  // namespace service_testing
