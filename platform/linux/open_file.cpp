#include "platform/open_file.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/spawn_actions.hpp"
#include "platform/linux/spawn_attributes.hpp"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// xdg-open from the search path, as a shell would find it.
std::optional<fs::path> find_opener() {
  const char* search = std::getenv("PATH");
  std::string_view rest = search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / "xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

Status open_file(const fs::path& path) {
  std::optional<fs::path> opener = find_opener();
  if (!opener) return Error(fmt::format("failed to open \"{}\": xdg-open was not found", path.string()));
  std::string program = opener->string();
  std::string target = path.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = -1;
  const linux_impl::SpawnAttributes attributes;
  linux_impl::SpawnActions actions;
  int failed = ::posix_spawn(&pid, program.c_str(), actions.finish(), attributes.get(), argv, environ);
  if (failed != 0) return linux_impl::os_error(failed, fmt::format("failed to open \"{}\"", target));
  // Reaped aside so the opener leaves no zombie; nobody waits for it.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return Status{};
}

}  // namespace platform
