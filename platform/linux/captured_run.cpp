#include "platform/captured_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/spawn_actions.hpp"
#include "platform/linux/spawn_attributes.hpp"

extern char** environ;

namespace platform {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

Status open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return linux_impl::os_error(errno, "failed to create a pipe");
  pipe.read = fds[0];
  pipe.write = fds[1];
  return {};
}

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll: -1 without a deadline, 0 once it has passed.
int poll_wait(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads both pipes to their end, so neither stream can block the child;
// false when the deadline passed first.
bool drain(Pipe& out, Pipe& err, CapturedRun& run, std::optional<Clock::time_point> deadline) {
  std::array<pollfd, 2> fds{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&run.standard_output, &run.standard_error};
  std::array<char, 65536> buffer{};
  int open = 2;
  while (open > 0) {
    const int ready = ::poll(fds.data(), fds.size(), poll_wait(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (ready == 0) return false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      fds[i].fd = -1;
      --open;
    }
  }
  return true;
}

// Waits for the end of the child; false when the deadline passed first.
Result<bool> reap(pid_t pid, int& status, std::optional<Clock::time_point> deadline) {
  while (true) {
    const pid_t done = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return linux_impl::os_error(errno, "failed to wait for the program");
    if (done == 0) {
      if (Clock::now() >= *deadline) return false;
      ::usleep(5'000);
    }
  }
}

Result<CapturedRun> run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                              std::optional<std::chrono::milliseconds> limit) {
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  Pipe out, err;
  QN_CHECK(open_pipe(out));
  QN_CHECK(open_pipe(err));
  linux_impl::SpawnActions actions;
  actions.dup_to(out.write, STDOUT_FILENO);
  actions.dup_to(err.write, STDERR_FILENO);
  actions.null_input();
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  // With a limit, its own group, so the kill also reaches what it started.
  const linux_impl::SpawnAttributes attributes(limit ? POSIX_SPAWN_SETPGROUP : 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, raw[0], actions.finish(), attributes.get(), raw.data(), environ);
  if (rc != 0) return linux_impl::os_error(rc, fmt::format("failed to start {}", program.string()));
  ::close(std::exchange(out.write, -1));
  ::close(std::exchange(err.write, -1));
  CapturedRun run;
  int status = 0;
  bool ended = drain(out, err, run, deadline);
  if (ended) {
    QN_TRY(bool reaped, reap(pid, status, deadline));
    ended = reaped;
  }
  if (!ended) {
    run.timed_out = true;
    ::kill(-pid, SIGKILL);
    QN_CHECK(reap(pid, status, std::nullopt));
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return run_child(program, args, std::nullopt);
}

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds limit) {
  return run_child(program, args, limit);
}

}  // namespace platform
