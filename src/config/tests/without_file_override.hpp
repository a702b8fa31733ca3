#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace config_testing {

// The tests run as root, which reads and writes files whatever their mode.
// While one of these lives, the calling thread lacks the two capabilities
// that override file modes (they stay permitted and come back at the end),
// so a file of mode 000 is refused as it is to an ordinary user. Threads
// started meanwhile inherit the lack: build the runtime after it.
class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    get(saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
    set(reduced);
  }
  ~WithoutFileOverride() { set(saved_); }
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

 private:
  static std::uint32_t bit(int capability) { return 1u << capability; }
  static void get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    ::syscall(SYS_capget, &header, data);
  }
  static void set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    ::syscall(SYS_capset, &header, data);
  }

  __user_cap_data_struct saved_[2] = {};
};

}  // namespace config_testing
