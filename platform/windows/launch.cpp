#include "platform/windows/launch.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {
namespace {

constexpr DWORD kPipeBytes = 64 * 1024;

Error invalid(std::string message) { return Error(std::move(message)).with(SystemError{kErrorInvalidParameter}); }

// The job every started process is placed in. Its handle is never closed:
// the system closes it when the client ends, and kill-on-close then ends
// every process still in it.
Result<HANDLE> lifetime_job() {
  static const Result<HANDLE> job = []() -> Result<HANDLE> {
    HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
    if (handle == nullptr) return last_error("failed to create the lifetime job");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
      Error error = last_error("failed to make the lifetime job kill on close");
      ::CloseHandle(handle);
      return error;
    }
    return handle;
  }();
  return job;
}

}  // namespace

Result<OutputPipe> output_pipe() {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\quenor-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
  HANDLE read =
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBytes,
                         kPipeBytes, 0, nullptr);
  if (read == INVALID_HANDLE_VALUE) return last_error("failed to create an output pipe");
  OutputPipe pipe{Handle(read), Handle()};
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE write = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (write == INVALID_HANDLE_VALUE) return last_error("failed to open an output pipe");
  pipe.write.reset(write);
  return pipe;
}

Result<Handle> null_device() {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE handle = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error("failed to open NUL");
  return Handle(handle);
}

Result<PROCESS_INFORMATION> create_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const std::wstring* environment, const std::filesystem::path& working_dir,
                                           HANDLE input, HANDLE output, HANDLE error, DWORD flags) {
  std::vector<HANDLE> inherited;
  for (HANDLE h : {input, output, error}) {
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return last_error("failed to prepare the inherited handles");
  }
  struct ListEnd {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListEnd() { ::DeleteProcThreadAttributeList(list); }
  } list_end{attributes};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return last_error("failed to name the inherited handles");
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = attributes;
  std::wstring line = command_line(program, args);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        environment == nullptr ? nullptr : const_cast<wchar_t*>(environment->c_str()),
                        working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info)) {
    return last_error(fmt::format("failed to execute {}", program.string()));
  }
  return info;
}

Result<LaunchedChild> launch(const ProcessCommand& command) {
  if (!command.program.is_absolute()) {
    return invalid(fmt::format("program {} is not a path", command.program.string()));
  }
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
      return invalid(fmt::format("invalid environment variable name {}", name));
    }
  }
  if (!command.working_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(command.working_dir, ec)) {
      return win_error(ERROR_DIRECTORY,
                       fmt::format("failed to enter working directory {}", command.working_dir.string()));
    }
  }
  QN_TRY(HANDLE job, lifetime_job());
  QN_TRY(Handle null, null_device());
  LaunchedChild child;
  Handle out_write;
  Handle err_write;
  if (command.capture_output) {
    QN_TRY(OutputPipe out, output_pipe());
    QN_TRY(OutputPipe err, output_pipe());
    child.stdout_read = std::move(out.read);
    child.stderr_read = std::move(err.read);
    out_write = std::move(out.write);
    err_write = std::move(err.write);
  }
  std::wstring environment = environment_block(command.env);
  HANDLE output = command.capture_output ? out_write.get() : null.get();
  HANDLE error = command.capture_output ? err_write.get() : null.get();
  QN_TRY(PROCESS_INFORMATION info,
         create_process(command.program, command.args, &environment, command.working_dir, null.get(), output, error,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED));
  child.process.reset(info.hProcess);
  child.pid = info.dwProcessId;
  Handle thread(info.hThread);
  if (!::AssignProcessToJobObject(job, info.hProcess)) {
    Error failure = last_error(fmt::format("failed to place process {} in the lifetime job", info.dwProcessId));
    ::TerminateProcess(info.hProcess, 1);
    return failure;
  }
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    Error failure = last_error(fmt::format("failed to start process {}", info.dwProcessId));
    ::TerminateProcess(info.hProcess, 1);
    return failure;
  }
  return child;
}

}  // namespace platform::windows_impl
