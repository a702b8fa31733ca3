// A small program the job tests start: it starts a long-running child of its
// own (plainly, or through the platform layer), prints that child's pid on a
// line, and then waits to be killed. Everything it starts gives up after a
// minute on its own, so a failed test leaves nothing running for long.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <boost/asio/io_context.hpp>

#include "platform/child_process.hpp"
#include "platform/known_folders.hpp"

namespace {

constexpr unsigned kGiveUpSeconds = 60;

[[noreturn]] void wait_to_be_killed() {
  ::alarm(kGiveUpSeconds);
  for (;;) ::pause();
}

[[noreturn]] void print_pid_and_wait(long pid) {
  std::printf("%ld\n", pid);
  std::fflush(stdout);
  wait_to_be_killed();
}

int fork_child() {
  pid_t child = ::fork();
  if (child == 0) wait_to_be_killed();
  print_pid_and_wait(child);
}

int spawn_child() {
  boost::asio::io_context io;
  auto self = platform::current_exe_path();
  if (!self.ok()) return 2;
  platform::ProcessCommand command;
  command.program = *self;
  command.args = {"pause"};
  command.capture_output = false;
  auto spawned = platform::spawn_process(io.get_executor(), command);
  if (!spawned.ok()) return 3;
  print_pid_and_wait(spawned->process.id());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  if (std::strcmp(argv[1], "pause") == 0) wait_to_be_killed();
  if (std::strcmp(argv[1], "fork-child") == 0) return fork_child();
  if (std::strcmp(argv[1], "spawn-child") == 0) return spawn_child();
  return 1;
}
