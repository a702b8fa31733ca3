#include "platform/linux/launch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include "platform/linux/pidfd.hpp"
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/system_error.hpp"

extern char** environ;

namespace platform::linux_impl {
namespace {

// Everything the child needs, built before it starts: the child itself
// only makes system calls.
struct ExecPlan {
  std::string program;
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string working_dir;
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Error invalid(std::string message) { return Error(std::move(message)).with(SystemError{kErrorInvalidParameter}); }

std::vector<std::string> environment_with(const ProcessCommand& command) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view key = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [name, value] : command.env) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(text);
  }
  // A name given twice takes its last value, as repeated assignments would.
  for (auto it = command.env.begin(); it != command.env.end(); ++it) {
    bool set_later =
        std::any_of(std::next(it), command.env.end(), [&](const auto& later) { return later.first == it->first; });
    if (!set_later) env.push_back(it->first + "=" + it->second);
  }
  return env;
}

Result<ExecPlan> plan(const ProcessCommand& command) {
  ExecPlan plan;
  plan.program = command.program.native();
  if (plan.program.find('/') == std::string::npos || has_nul(plan.program)) {
    return invalid(fmt::format("program {} is not a path", command.program.string()));
  }
  for (const auto& arg : command.args) {
    if (has_nul(arg)) return invalid("a process argument holds a NUL byte");
  }
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return invalid(fmt::format("invalid environment variable name {}", name));
    }
  }
  plan.working_dir = command.working_dir.native();

  std::vector<std::string> env = environment_with(command);
  plan.strings.reserve(1 + command.args.size() + env.size());
  plan.strings.push_back(plan.program);
  plan.strings.insert(plan.strings.end(), command.args.begin(), command.args.end());
  std::size_t argc = plan.strings.size();
  plan.strings.insert(plan.strings.end(), env.begin(), env.end());
  for (std::size_t i = 0; i < plan.strings.size(); ++i) {
    (i < argc ? plan.argv : plan.envp).push_back(plan.strings[i].data());
  }
  plan.argv.push_back(nullptr);
  plan.envp.push_back(nullptr);
  return plan;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno, "failed to create a pipe");
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// What the child reports through the status pipe when it cannot exec.
enum class ChildStage : int { Setup, WorkingDir, Exec };
struct ChildFailure {
  ChildStage stage;
  int error;
};

[[noreturn]] void report_and_exit(int status_fd, ChildStage stage) {
  ChildFailure failure{stage, errno};
  ssize_t ignored = ::write(status_fd, &failure, sizeof(failure));
  (void)ignored;
  ::_exit(127);
}

struct ChildFds {
  int devnull;
  int out;  // -1: discard
  int err;
  int status;
};

// Runs in the vfork child, which shares the parent's memory until it execs:
// only system calls, no allocation. Every signal is blocked on entry, so no
// handler of the parent runs in here; each is set back to its default
// before the mask is cleared for the new program.
[[noreturn]] void run_child(const ExecPlan& plan, ChildFds fds, pid_t parent) {
  // Ignored signals survive exec; the program starts with the defaults.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);

  // Own group, so the job can end the child together with what it starts.
  if (::setpgid(0, 0) != 0) report_and_exit(fds.status, ChildStage::Setup);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(fds.status, ChildStage::Setup);
  // The parent may have died before the death signal was armed.
  if (::getppid() != parent) ::_exit(127);

  if (::dup2(fds.devnull, STDIN_FILENO) < 0 || ::dup2(fds.out >= 0 ? fds.out : fds.devnull, STDOUT_FILENO) < 0 ||
      ::dup2(fds.err >= 0 ? fds.err : fds.devnull, STDERR_FILENO) < 0) {
    report_and_exit(fds.status, ChildStage::Setup);
  }
  // Descriptors the client opened without close-on-exec stay out of the child.
  ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  if (!plan.working_dir.empty() && ::chdir(plan.working_dir.c_str()) != 0) {
    report_and_exit(fds.status, ChildStage::WorkingDir);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  report_and_exit(fds.status, ChildStage::Exec);
}

// vfork: the child borrows the parent's address space until it execs, so
// starting it costs no copy of the page tables however large the client has
// grown. The calling thread blocks all signals around it (see run_child).
pid_t start_child(const ExecPlan& plan, const ChildFds& fds) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t parent = ::getpid();
  pid_t pid = ::vfork();
  if (pid == 0) run_child(plan, fds, parent);
  int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

// Blocks until the child has exec'd (the status pipe closes empty) or has
// reported why it could not.
std::optional<ChildFailure> read_child_status(int status_fd) {
  ChildFailure failure{};
  for (;;) {
    ssize_t n = ::read(status_fd, &failure, sizeof(failure));
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof(failure))) return failure;
    return std::nullopt;
  }
}

Error child_error(const ChildFailure& failure, const ProcessCommand& command) {
  switch (failure.stage) {
    case ChildStage::WorkingDir:
      return os_error(failure.error, fmt::format("failed to enter working directory {}", command.working_dir.string()));
    case ChildStage::Exec:
      return os_error(failure.error, fmt::format("failed to execute {}", command.program.string()));
    case ChildStage::Setup:
      break;
  }
  return os_error(failure.error, fmt::format("failed to prepare {}", command.program.string()));
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<LaunchedChild> launch(const ProcessCommand& command) {
  QN_TRY(auto exec_plan, plan(command));
  Fd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devnull.get() < 0) return os_error(errno, "failed to open /dev/null");
  Pipe out, err;
  if (command.capture_output) {
    QN_TRY(out, make_pipe());
    QN_TRY(err, make_pipe());
  }
  QN_TRY(auto status, make_pipe());

  pid_t pid = start_child(exec_plan, ChildFds{devnull.get(), out.write.get(), err.write.get(), status.write.get()});
  if (pid < 0) return os_error(errno, fmt::format("failed to start {}", command.program.string()));
  // Both sides set the group, so it is in place whichever runs first.
  ::setpgid(pid, pid);
  status.write.reset();
  out.write.reset();
  err.write.reset();

  if (auto failure = read_child_status(status.read.get())) {
    reap(pid);
    return child_error(*failure, command);
  }
  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    int error = errno;
    ::kill(pid, SIGKILL);
    reap(pid);
    return os_error(error, fmt::format("failed to watch process {}", pid));
  }
  return LaunchedChild{pid, pidfd, out.read.release(), err.read.release()};
}

}  // namespace platform::linux_impl
