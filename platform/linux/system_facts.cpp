#include "platform/system_facts.hpp"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/test_hooks.hpp"

namespace platform {
namespace {

// PRETTY_NAME of the first os-release file that has one, quotes removed.
std::optional<std::string> pretty_name() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

}  // namespace

SystemFacts system_facts() {
  SystemFacts facts;
  facts.version = pretty_name();
  utsname names{};
  if (::uname(&names) == 0) {
    facts.name = names.sysname;
    facts.kernel_version = names.release;
    facts.arch = names.machine;
  }
  return facts;
}

bool process_elevated() { return ::geteuid() == 0 && !linux_impl::test_hook_set("not-elevated"); }

std::optional<unsigned> usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

}  // namespace platform
