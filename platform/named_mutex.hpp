#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"

// A machine-wide named mutex (CreateMutexExW, WaitForSingleObject with a zero
// time limit, ReleaseMutex). Here a lock file under the platform root, held
// with flock: the kernel frees it when the holder dies, so a dead holder's
// mutex is simply taken (an abandoned mutex counts as acquired on Windows
// too). Only the object that took it may release it.
namespace platform {

enum class MutexWait {
  Acquired,   // WAIT_OBJECT_0
  Abandoned,  // WAIT_ABANDONED: the last owner ended without releasing
  Busy,       // WAIT_TIMEOUT
};

class NamedMutex {
 public:
  // Creates the mutex or opens the existing one; the creator does not own it.
  static Result<NamedMutex> create_or_open(std::string_view name);
  NamedMutex(NamedMutex&&) noexcept;
  NamedMutex& operator=(NamedMutex&&) = delete;
  ~NamedMutex();  // releases a held mutex and closes the handle

  // One wait that does not block.
  Result<MutexWait> try_wait();
  void release();

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace platform
