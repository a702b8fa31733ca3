#pragma once

#include <cstdint>
#include <string_view>

#include "error/result.hpp"

// A named mutex that marks one running instance (CreateMutexW, not initially
// owned): creating it while another holder has it fails with
// ERROR_ALREADY_EXISTS. Here an exclusive lock on a file in the runtime
// folder; the kernel drops the lock when the holder ends, however it ends.
namespace platform {

inline constexpr std::uint32_t kErrorAlreadyExists = 183;

class InstanceMutex {
 public:
  static Result<InstanceMutex> create(std::string_view name);
  InstanceMutex(InstanceMutex&& other) noexcept;
  InstanceMutex& operator=(InstanceMutex&&) = delete;
  ~InstanceMutex();  // closes the handle

 private:
  explicit InstanceMutex(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
