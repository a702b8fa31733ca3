#include "platform/windows/handle_io.hpp"

#include <algorithm>

namespace platform::windows_impl {

DWORD write_whole(HANDLE handle, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kMaxPiece)), &written, nullptr)) {
      return ::GetLastError();
    }
    bytes = bytes.subspan(written);
  }
  return 0;
}

}  // namespace platform::windows_impl
