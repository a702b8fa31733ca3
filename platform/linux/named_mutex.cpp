#include "platform/named_mutex.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/store_file.hpp"

namespace platform {
namespace {

// Mutex names carry '\' ("Global\x"); the file is named after the rest.
std::string file_name(std::string_view name) {
  std::string out;
  for (char c : name) out.push_back(c == '\\' || c == '/' ? '~' : c);
  return out + ".lock";
}

}  // namespace

Result<NamedMutex> NamedMutex::create_or_open(std::string_view name) {
  QN_TRY(auto dir, linux_impl::store_dir("mutexes"));
  const auto path = dir / file_name(name);
  // Everyone may wait on and release the mutex, as the mutex's own
  // permissions allow for authenticated users.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to open mutex {}", name));
  return NamedMutex(fd);
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : fd_(std::exchange(other.fd_, -1)), held_(other.held_) {
  other.held_ = false;
}

NamedMutex::~NamedMutex() {
  release();
  if (fd_ >= 0) ::close(fd_);
}

Result<MutexWait> NamedMutex::try_wait() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return MutexWait::Acquired;
  }
  if (errno == EWOULDBLOCK) return MutexWait::Busy;
  return linux_impl::os_error(errno, "failed to wait for the mutex");
}

void NamedMutex::release() {
  if (!held_) return;
  held_ = false;
  ::flock(fd_, LOCK_UN);
}

}  // namespace platform
