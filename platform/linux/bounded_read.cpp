#include "platform/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/common/bounded_read_steps.hpp"
#include "platform/linux/os_error.hpp"

namespace platform {
namespace {

using common::entry;

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

Result<BoundedRead> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  // A FIFO opened without O_NONBLOCK waits for a writer; a final link is
  // refused with ELOOP and then looked at itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return entry(EntryKind::Link);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to open {}", path.string()));
  const Descriptor opened(fd);
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return linux_impl::os_error(errno, fmt::format("failed to inspect {}", path.string()));
  BoundedRead out = entry(kind_of(facts.st_mode), static_cast<std::uint64_t>(facts.st_size));
  if (out.kind != EntryKind::File) return out;
  if (out.size > limit) {
    out.over_limit = true;
    return out;
  }
  QN_CHECK(common::read_up_to(limit, out, [&](char* buffer, std::size_t room) -> Result<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, room);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return linux_impl::os_error(errno, fmt::format("failed to read {}", path.string()));
    }
  }));
  return out;
}

}  // namespace platform
