#pragma once

#include <spawn.h>

namespace platform::linux_impl {

// Spawn attributes that start a program with no signal blocked and every
// signal at its default. The client's threads block the signals its own
// handler takes; a program started without this would inherit that and
// never end on SIGTERM. POSIX_SPAWN_SETPGROUP in `flags` makes a group of
// the program's own.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(short flags = 0);
  ~SpawnAttributes();
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace platform::linux_impl
