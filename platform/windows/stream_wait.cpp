#include "platform/stream_wait.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace platform {
namespace {

// How often a pipe is looked into while its input is awaited.
constexpr auto kPipeLook = std::chrono::milliseconds(10);

bool pipe_readable(HANDLE pipe, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    DWORD available = 0;
    // A failure is the writer gone: the read then sees the end.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::Sleep(static_cast<DWORD>(kPipeLook.count()));
  }
}

}  // namespace

void use_binary_mode(int fd) { ::_setmode(fd, _O_BINARY); }

bool wait_readable(int fd, std::chrono::milliseconds bound) {
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return true;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return pipe_readable(handle, bound);
    case FILE_TYPE_CHAR:
      return ::WaitForSingleObject(handle, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
    default:
      return true;
  }
}

}  // namespace platform
