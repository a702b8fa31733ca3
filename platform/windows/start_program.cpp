#include "platform/start_program.hpp"

#include <windows.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/launch.hpp"

namespace platform {

// Outside the lifetime job, with no handles of ours: it lives on by itself.
Result<std::uint32_t> start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::filesystem::path& working_dir) {
  QN_TRY(windows_impl::Handle null, windows_impl::null_device());
  QN_TRY(PROCESS_INFORMATION info, windows_impl::create_process(program, args, nullptr, working_dir, null.get(),
                                                                null.get(), null.get(), CREATE_NO_WINDOW));
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return static_cast<std::uint32_t>(info.dwProcessId);
}

}  // namespace platform
