/*
 * Runs a program with root rights, through pkexec or, when the effective user id is already 0,
 * directly. The two run functions start a child, wait for it and return its exit code;
 * start_elevated hands the program to start_program and returns no code. As root,
 * run_elevated_file executes an already open descriptor rather than a path. Each entry point first
 * asks the same test hook, which turns the call into a refusal before anything starts.
 */
#include "platform/elevation.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/system_error.hpp"
#include "platform/linux/spawn_actions.hpp"
#include "platform/linux/spawn_attributes.hpp"
#include "platform/start_program.hpp"

extern char** environ;

namespace platform {
namespace {

// pkexec's answers when the user dismisses or fails the prompt.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// The attached SystemError lets a caller tell a refusal from a failed start by its code instead of
// its text.
Error declined() { return Error("the elevation was declined").with(SystemError{kErrorCancelled}); }

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled in this process can interrupt the wait while the child still runs, so EINTR
    // alone retries.
    if (errno != EINTR) return linux_impl::os_error(errno, "failed to wait for the elevated program");
  }
  // Only the low eight bits of an exit status survive: a child that calls exit(259) is reported as
  // 3.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return Error(fmt::format("the elevated program ended by signal {}", WTERMSIG(status)));
}

// fork + execveat(AT_EMPTY_PATH); the exec failure comes back over a
// close-on-exec pipe, so a program that cannot run is reported, not waited.
Result<int> exec_descriptor_and_wait(int fd, const std::filesystem::path& path, const std::vector<std::string>& args,
                                     const std::filesystem::path& working_dir) {
  std::vector<std::string> argv{path.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers lead into the strings of argv, which must stay unchanged until the exec; the null
  // ends the list.
  std::vector<char*> raw;
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return linux_impl::os_error(errno, "failed to create a pipe");
  pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, since the closes below may overwrite errno.
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return linux_impl::os_error(code, fmt::format("failed to start {}", path.string()));
  }
  if (pid == 0) {
    ::close(report[0]);
    // Closed by the exec, after the kernel has read the program through fd.
    ::close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC);
    int code = 0;
    // Changed in the child, so the caller's own working directory stays as it was.
    if (::chdir(working_dir.c_str()) != 0) {
      code = errno;
    } else {
      ::syscall(SYS_execveat, fd, "", raw.data(), environ, AT_EMPTY_PATH);
      // Reached only when the exec failed, as a successful one does not return.
      code = errno;
    }
    // Either failure travels as its errno. A successful exec writes nothing and closes this end,
    // which the parent reads as end of file.
    ssize_t ignored = ::write(report[1], &code, sizeof code);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int code = 0;
  ssize_t n = 0;
  // Blocks until the child has executed or failed. The parent's own write end must be closed by
  // now, or end of file would not come.
  do {
    n = ::read(report[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A whole int means the program did not start, so the child is reaped and its errno reported; 0
  // bytes means it runs.
  if (n == sizeof code) {
    ::waitpid(pid, nullptr, 0);
    return linux_impl::os_error(code, fmt::format("failed to start {}", path.string()));
  }
  return wait_for(pid);
}

Result<int> spawn_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  const linux_impl::SpawnAttributes attributes;
  linux_impl::SpawnActions actions;
  int rc = ::posix_spawn(&pid, raw[0], actions.finish(), attributes.get(), raw.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return linux_impl::os_error(rc, fmt::format("failed to start {}", argv[0]));
  return wait_for(pid);
}

}  // namespace

Result<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args) {
  if (linux_impl::test_hook_set("decline-elevation")) return declined();
  std::vector<std::string> argv;
  const bool root = ::geteuid() == 0;
  if (!root) argv.push_back("/usr/bin/pkexec");
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  QN_TRY(int code, spawn_and_wait(argv));
  // As root no pkexec stands between, and 126 or 127 is then the program's own exit code and is
  // returned.
  if (!root && (code == kPkexecDismissed || code == kPkexecNotAuthorized)) return declined();
  return static_cast<std::uint32_t>(code);
}

Result<std::uint32_t> run_elevated_file(const File& program, const std::filesystem::path& path,
                                        const std::vector<std::string>& args,
                                        const std::filesystem::path& working_dir) {
  if (linux_impl::test_hook_set("decline-elevation")) return declined();
  if (::geteuid() != 0) {
    // pkexec starts programs by path only; the private folder keeps others
    // from swapping the file.
    std::vector<std::string> argv{"/usr/bin/pkexec", path.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    QN_TRY(int code, spawn_and_wait(argv));
    if (code == kPkexecDismissed || code == kPkexecNotAuthorized) return declined();
    return static_cast<std::uint32_t>(code);
  }
  // The descriptor decides what runs, even if the path now names another file; path only gives
  // argv[0] and the error text.
  QN_TRY(int code, exec_descriptor_and_wait(program.native_handle(), path, args, working_dir));
  return static_cast<std::uint32_t>(code);
}

Status start_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir) {
  if (linux_impl::test_hook_set("decline-elevation")) return declined();
  if (::geteuid() == 0) {
    QN_CHECK(start_program(program, args, working_dir));
    return {};
  }
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  QN_CHECK(start_program("/usr/bin/pkexec", argv, working_dir));
  return {};
}

}  // namespace platform
