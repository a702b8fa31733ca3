// Whether Wine ends a kill-on-close job's members when the job's only holder
// is killed: started without arguments it starts itself again as "member"
// through the platform layer (as the client starts its core), puts that in a
// kill-on-close job of its own, writes the member's process id and waits to
// be killed. The member only waits.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "platform/known_folders.hpp"

namespace {

// Long enough for any test to kill the probe, short enough that a probe
// nobody kills still ends.
constexpr auto kGiveUp = std::chrono::minutes(2);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "member") {
    std::this_thread::sleep_for(kGiveUp);
    return 0;
  }
  auto self = platform::current_exe_path();
  if (!self.ok()) return 2;
  boost::asio::io_context io;
  platform::ProcessCommand command;
  command.program = *self;
  command.args = {"member"};
  command.capture_output = false;
  auto spawned = platform::spawn_process(io.get_executor(), command);
  if (!spawned.ok()) return 3;
  auto job = platform::JobObject::create();
  if (!job.ok() || !job->assign(spawned->process).ok()) return 4;
  std::printf("%u\n", spawned->process.id());
  std::fflush(stdout);
  std::this_thread::sleep_for(kGiveUp);
  return 0;
}
