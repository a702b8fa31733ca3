#pragma once

#include <string>

#include "error/error.hpp"

namespace platform::linux_impl {

// An errno failure, with the Windows code it stands for attached where there
// is a clear one.
Error os_error(int code, std::string message);

}  // namespace platform::linux_impl
