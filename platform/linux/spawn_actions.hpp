#pragma once

#include <spawn.h>

#include <filesystem>

namespace platform::linux_impl {

// posix_spawn file actions that leave the program nothing of the client but
// its standard streams: what the actions place on 0-2 stays, every
// descriptor above is closed in the child. A descriptor opened without
// close-on-exec (a library's socket, a file another thread just opened)
// would otherwise live on in the program and in whatever it starts.
//
//   SpawnActions actions;
//   actions.null_input();
//   actions.dup_to(out_fd, STDOUT_FILENO);
//   posix_spawn(&pid, path, actions.finish(), attributes.get(), argv, environ);
class SpawnActions {
 public:
  SpawnActions();
  ~SpawnActions();
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  void enter(const std::filesystem::path& working_dir);
  // Standard input from /dev/null.
  void null_input();
  void dup_to(int fd, int target);

  // The actions with the closing of everything above 2 added last, once the
  // dups have read the descriptors they copy. Nothing is added after this.
  const posix_spawn_file_actions_t* finish();

 private:
  posix_spawn_file_actions_t actions_;
  bool finished_ = false;
};

}  // namespace platform::linux_impl
