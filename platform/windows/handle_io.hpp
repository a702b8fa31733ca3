#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace platform::windows_impl {

// Writes every byte through the handle, in pieces the system takes; the
// system's code of the failed write, or 0.
DWORD write_whole(HANDLE handle, std::span<const std::uint8_t> bytes);

}  // namespace platform::windows_impl
