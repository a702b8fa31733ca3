#include "platform/linux/store_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/linux/os_error.hpp"

namespace platform::linux_impl {
namespace fs = std::filesystem;

Result<fs::path> store_dir(std::string_view name) {
  QN_TRY(fs::path root, platform_root());
  fs::path dir = root / name;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return os_error(ec.value(), fmt::format("failed to create {}", dir.string()));
  return dir;
}

Result<StoreLock> StoreLock::take(const fs::path& path) {
  fs::path lock_path = path;
  lock_path += ".lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno, fmt::format("failed to open {}", lock_path.string()));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int code = errno;
    ::close(fd);
    return os_error(code, fmt::format("failed to lock {}", lock_path.string()));
  }
  return StoreLock(fd);
}

StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<std::string>> read_store_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) return std::optional<std::string>();
    return os_error(errno == 0 ? EIO : errno, fmt::format("failed to read {}", path.string()));
  }
  return std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {}));
}

Status replace_store_file(const fs::path& path, std::string_view text, mode_t mode) {
  fs::path temp = path;
  temp += fmt::format(".tmp-{}", ::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno, fmt::format("failed to create {}", temp.string()));
  if (mode != 0600 && ::fchmod(fd, mode) != 0) {
    int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return os_error(code, fmt::format("failed to set the mode of {}", temp.string()));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return os_error(code, fmt::format("failed to write {}", temp.string()));
    }
    done += static_cast<std::size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  int code = errno;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
    if (synced) code = errno;
    ::unlink(temp.c_str());
    return os_error(code, fmt::format("failed to replace {}", path.string()));
  }
  return {};
}

}  // namespace platform::linux_impl
