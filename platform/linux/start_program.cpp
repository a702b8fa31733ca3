#include "platform/start_program.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/spawn_actions.hpp"
#include "platform/linux/spawn_attributes.hpp"

extern char** environ;

namespace platform {

Result<std::uint32_t> start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::filesystem::path& working_dir) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  linux_impl::SpawnActions actions;
  actions.enter(working_dir);
  actions.null_input();
  // A session of its own: no signal sent to the starter's group reaches it.
  const linux_impl::SpawnAttributes attributes(POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, raw[0], actions.finish(), attributes.get(), raw.data(), environ);
  if (rc != 0) return linux_impl::os_error(rc, fmt::format("failed to start {}", program.string()));
  return static_cast<std::uint32_t>(pid);
}

}  // namespace platform
