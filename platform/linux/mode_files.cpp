#include "platform/mode_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace platform {
namespace fs = std::filesystem;
namespace {

// The platform's own text in one line: the operation, the path and the
// system's message.
Error os_failure(int code, std::string_view operation, const fs::path& path) {
  return Error(fmt::format("{} {}: {}", operation, path.string(), std::strerror(code)));
}

}  // namespace

Status make_private_dirs(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return os_failure(ENOTDIR, "mkdir", at);
      break;
    }
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno, "mkdir", *it);
  }
  return {};
}

Status write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return os_failure(errno, "open", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      return os_failure(code, "write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return os_failure(errno, "close", path);
  return {};
}

}  // namespace platform
