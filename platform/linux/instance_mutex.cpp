#include "platform/instance_mutex.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace {

// "Local\Name" names a file "Local~Name.lock".
std::string lock_file_name(std::string_view name) {
  std::string out;
  for (char c : name) out.push_back(c == '\\' || c == '/' ? '~' : c);
  return out + ".lock";
}

}  // namespace

Result<InstanceMutex> InstanceMutex::create(std::string_view name) {
  QN_TRY(auto dir, runtime_dir());
  const auto path = dir / lock_file_name(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to create mutex {}", name));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceMutex(fd);
  const int code = errno;
  ::close(fd);
  if (code != EWOULDBLOCK) return linux_impl::os_error(code, fmt::format("failed to create mutex {}", name));
  // The system's own text for ERROR_ALREADY_EXISTS.
  return Error("Cannot create a file when that file already exists.").with(SystemError{kErrorAlreadyExists});
}

InstanceMutex::InstanceMutex(InstanceMutex&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceMutex::~InstanceMutex() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
