/*
 * Opens the client end of a named pipe, moves an open handle into an Asio stream, and reads which
 * account owns a kernel object. The open reports failure as a raw system code, which lets a caller
 * choose to try again; the other two return an error Result.
 */
#include "platform/windows/pipe_open.hpp"

#include <aclapi.h>

#include <fmt/format.h>

#include "platform/windows/sid.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {

PipeOpen open_pipe_client(const std::filesystem::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {Handle(), ::GetLastError()};
  return {Handle(handle), 0};
}

Result<PipeStream> adopt_pipe(const boost::asio::any_io_executor& executor, Handle handle, const std::string& name) {
  boost::system::error_code ec;
  PipeStream stream(executor);
  stream.assign(handle.get(), ec);
  if (ec) return win_error(static_cast<std::uint32_t>(ec.value()), fmt::format("failed to use pipe {}", name));
  // The stream owns the handle from here. Releasing it only after a successful assign leaves it
  // with its first owner on the failure path above.
  handle.release();
  return stream;
}

Result<std::string> object_owner_sid(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                 nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return win_error(code, "failed to read the owner");
  // The owner SID points into the descriptor, so the descriptor must be kept until sid_text has
  // read it.
  LocalDescriptor kept(descriptor);
  if (owner == nullptr) return Error("the object has no owner");
  return sid_text(owner);
}

}  // namespace platform::windows_impl
