#include "platform/timed_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/spawn_actions.hpp"
#include "platform/linux/spawn_attributes.hpp"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the pipe until it ends or the deadline passes; true when it ended.
bool read_until(int fd, Clock::time_point deadline, std::string& sink) {
  std::array<char, 65536> buffer{};
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (ready < 0) return true;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return true;
  }
}

void drain(int fd, std::string& sink) {
  std::array<char, 65536> buffer{};
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

Result<TimedRun> run_with_limit(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return linux_impl::os_error(errno, "failed to create a pipe");
  linux_impl::SpawnActions actions;
  actions.enter(working_dir);
  actions.null_input();
  actions.dup_to(fds[1], STDOUT_FILENO);
  actions.dup_to(fds[1], STDERR_FILENO);
  // Its own group, so the kill also reaches what it started.
  const linux_impl::SpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, raw[0], actions.finish(), attributes.get(), raw.data(), environ);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return linux_impl::os_error(rc, fmt::format("failed to start {}", program.string()));
  }
  TimedRun run;
  int status = 0;
  if (read_until(fds[0], deadline, run.output)) {
    // The output ended; the program may still run for a while.
    while (true) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return linux_impl::os_error(errno, "failed to wait for the program");
      if (Clock::now() >= deadline) {
        run.timed_out = true;
        break;
      }
      ::usleep(10'000);
    }
  } else {
    run.timed_out = true;
  }
  if (run.timed_out) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return linux_impl::os_error(errno, "failed to wait for the program");
    }
    drain(fds[0], run.output);
  }
  ::close(fds[0]);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace platform
