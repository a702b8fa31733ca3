#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace platform::linux_impl {

// Direct system calls: this glibc's <sys/pidfd.h> lacks C linkage for C++.
inline int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

inline int pidfd_send_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace platform::linux_impl
