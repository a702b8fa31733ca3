#include "platform/linux/spawn_actions.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform::linux_impl {

SpawnActions::SpawnActions() { posix_spawn_file_actions_init(&actions_); }

SpawnActions::~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

void SpawnActions::enter(const std::filesystem::path& working_dir) {
  posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str());
}

void SpawnActions::null_input() { posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0); }

void SpawnActions::dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }

const posix_spawn_file_actions_t* SpawnActions::finish() {
  if (!finished_) posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  finished_ = true;
  return &actions_;
}

}  // namespace platform::linux_impl
