#include "platform/elevation.hpp"

#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

// The "runas" verb: the system asks the user to allow it (or, already
// elevated, just runs it) and hands back the started process.
Result<windows_impl::Handle> shell_run_as(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          const std::filesystem::path& working_dir, int show) {
  windows_impl::ComScope com(windows_impl::Apartment::Shell);
  std::wstring parameters = windows_impl::argument_line(args);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = working_dir.empty() ? nullptr : working_dir.c_str();
  info.nShow = show;
  if (!::ShellExecuteExW(&info)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_CANCELLED) return Error("the elevation was declined").with(SystemError{kErrorCancelled});
    return windows_impl::win_error(error, fmt::format("failed to start {}", program.string()));
  }
  if (info.hProcess == nullptr) return Error(fmt::format("the system gave no process for {}", program.string()));
  return windows_impl::Handle(info.hProcess);
}

// The caller waits for the exit code.
Result<std::uint32_t> run_as_administrator(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const std::filesystem::path& working_dir, int show) {
  QN_TRY(windows_impl::Handle process, shell_run_as(program, args, working_dir, show));
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return windows_impl::last_error("failed to wait for the elevated program");
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) {
    return windows_impl::last_error("failed to read the elevated program's exit code");
  }
  return static_cast<std::uint32_t>(code);
}

}  // namespace

Result<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return run_as_administrator(program, args, {}, SW_HIDE);
}

// The open handle (read, shared for reading only) keeps writers out while
// the system starts the program by its path. Its window is shown: the
// program is an installer showing its progress.
Result<std::uint32_t> run_elevated_file(const File& program, const std::filesystem::path& path,
                                        const std::vector<std::string>& args,
                                        const std::filesystem::path& working_dir) {
  if (!program.is_open()) return Error(fmt::format("{} is not open", path.string()));
  return run_as_administrator(path, args, working_dir, SW_SHOWNORMAL);
}

Status start_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir) {
  QN_CHECK(shell_run_as(program, args, working_dir, SW_SHOWNORMAL));
  return {};
}

}  // namespace platform
