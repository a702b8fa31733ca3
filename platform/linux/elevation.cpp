#include "platform/elevation.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/system_error.hpp"

extern char** environ;

namespace platform {
namespace {

// pkexec's answers when the user dismisses or fails the prompt.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

Error declined() { return Error("the elevation was declined").with(SystemError{kErrorCancelled}); }

Result<int> spawn_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ);
  if (rc != 0) return linux_impl::os_error(rc, fmt::format("failed to start {}", argv[0]));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return linux_impl::os_error(errno, "failed to wait for the elevated program");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return Error(fmt::format("the elevated program ended by signal {}", WTERMSIG(status)));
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
  if (!root && (code == kPkexecDismissed || code == kPkexecNotAuthorized)) return declined();
  return static_cast<std::uint32_t>(code);
}

}  // namespace platform
