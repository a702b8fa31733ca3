#include "platform/signal_name.hpp"

#include <string.h>

namespace platform {

std::string signal_name(std::int32_t signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  if (abbreviation == nullptr) return {};
  return std::string("SIG") + abbreviation;
}

}  // namespace platform
