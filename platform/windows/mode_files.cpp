#include "platform/mode_files.hpp"

#include <windows.h>

#include <vector>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/handle_io.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

// The platform's own text in one line: the operation, the path and the
// system's message.
Error failure(DWORD code, std::string_view operation, const fs::path& path) {
  return Error(fmt::format("{} {}: {}", operation, path.string(), windows_impl::system_message(code)));
}

}  // namespace

// The mode sets no access list here: new folders inherit their parent's.
Status make_private_dirs(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    DWORD attributes = ::GetFileAttributesW(at.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return failure(ERROR_DIRECTORY, "mkdir", at);
      break;
    }
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!::CreateDirectoryW(it->c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return failure(::GetLastError(), "mkdir", *it);
    }
  }
  return {};
}

Status write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes, unsigned) {
  windows_impl::Handle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure(::GetLastError(), "open", path);
  if (DWORD code = windows_impl::write_whole(file.get(), bytes); code != 0) return failure(code, "write", path);
  if (!::CloseHandle(file.release())) return failure(::GetLastError(), "close", path);
  return {};
}

}  // namespace platform
