/*
 * Lists the other running processes that share this process's platform root. Each numeric entry of
 * /proc passes the same filters: the root it would use is worked out from its environment, and an
 * entry with another root or without a readable executable link is left out. Processes may end
 * during the walk, so one whose files can no longer be read is skipped and not reported as an
 * error.
 */
#include "platform/process_snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/linux/os_error.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

std::optional<std::uint32_t> pid_of(const fs::path& entry) {
  const std::string name = entry.filename().string();
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The whole name must be a number that fits: "1234" is a pid, "12ab" stops early, "self" does
  // not parse.
  if (ec != std::errc{} || end != name.data() + name.size()) return std::nullopt;
  return pid;
}

std::string variable_of(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& variable : environment) {
    // The size test makes name.size() a valid index, and the '=' test keeps HOME from matching
    // HOMEDIR=/x.
    if (variable.size() > name.size() && variable.starts_with(name) && variable[name.size()] == '=') {
      return variable.substr(name.size() + 1);
    }
  }
  return {};
}

// A file of /proc/<pid>; empty once the process is gone or not ours to read
// (a stream would throw when the process ends between open and read).
std::string proc_text(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  // Files under /proc report a size of 0, so the text is read in chunks until nothing more comes.
  std::array<char, 4096> chunk;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The platform root the process would use, by the rule of platform_root();
// empty when its environment cannot be read (another user's process).
fs::path platform_root_of(const fs::path& proc_dir) {
  std::vector<std::string> environment;
  // environ holds NAME=value entries, each ended by a zero byte, hence the separator given to
  // getline.
  std::istringstream in(proc_text(proc_dir / "environ"));
  std::string variable;
  while (std::getline(in, variable, '\0')) environment.push_back(std::move(variable));
  if (environment.empty()) return {};
  // The first variable that is set wins, and an empty one counts as not set.
  if (auto root = variable_of(environment, "QUENOR_PLATFORM_ROOT"); !root.empty()) return root;
  if (auto state = variable_of(environment, "XDG_STATE_HOME"); !state.empty())
    return fs::path(state) / "quenor-platform";
  auto home = variable_of(environment, "HOME");
  if (home.empty()) return {};
  return fs::path(home) / ".local/state/quenor-platform";
}

// The executable's file name; /proc/<pid>/comm would cut it at 15 bytes.
std::optional<std::string> exe_name(const fs::path& proc_dir) {
  std::error_code ec;
  fs::path exe = fs::read_symlink(proc_dir / "exe", ec);
  if (ec) return std::nullopt;
  std::string name = exe.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel adds this suffix to the link once the file has been unlinked, so "agent (deleted)"
  // and "agent" both give "agent.exe".
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name + ".exe";
}

}  // namespace

Result<std::vector<ProcessEntry>> snapshot_processes() {
  QN_TRY(const fs::path root, platform_root());
  std::error_code ec;
  fs::directory_iterator it("/proc", ec);
  if (ec) return linux_impl::os_error(ec.value(), "failed to list /proc");
  std::vector<ProcessEntry> out;
  for (const auto& entry : it) {
    auto pid = pid_of(entry.path());
    if (!pid || *pid == static_cast<std::uint32_t>(::getpid())) continue;
    // An unreadable environment gives an empty path, which does not match a root that is not
    // empty.
    if (platform_root_of(entry.path()) != root) continue;
    auto name = exe_name(entry.path());
    if (name) out.push_back(ProcessEntry{*pid, std::move(*name)});
  }
  return out;
}

}  // namespace platform
