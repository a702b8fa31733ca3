#pragma once

#include <cstdint>
#include <string>

#include "error/error.hpp"

namespace platform::windows_impl {

// A Win32 failure: the code kept as the error's OS code and as its
// SystemError payload.
Error win_error(std::uint32_t code, std::string message);

// The same with the calling thread's last error.
Error last_error(std::string message);

// The system's text of a Win32 code, without its line break.
std::string system_message(std::uint32_t code);

}  // namespace platform::windows_impl
