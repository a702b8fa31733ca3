#include "platform/windows/collected_run.hpp"

#include <windows.h>

#include <array>
#include <thread>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/launch.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::windows_impl {
namespace {

struct AnonymousPipe {
  Handle read;
  Handle write;  // inheritable
};

Result<AnonymousPipe> anonymous_pipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return last_error("failed to create a pipe");
  AnonymousPipe pipe{Handle(read), Handle(write)};
  if (!::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) return last_error("failed to keep a pipe end private");
  return pipe;
}

// Reads until every writer has closed its end.
std::thread reader(HANDLE pipe, std::string& sink) {
  return std::thread([pipe, &sink] {
    std::array<char, 65536> buffer{};
    DWORD got = 0;
    while (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
      sink.append(buffer.data(), got);
    }
  });
}

Result<Handle> kill_on_close_job() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return last_error("failed to create a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    return last_error("failed to make the job kill on close");
  }
  return job;
}

}  // namespace

Result<CollectedRun> run_collected(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& working_dir,
                                   std::optional<std::chrono::milliseconds> limit, bool merge) {
  QN_TRY(Handle job, kill_on_close_job());
  QN_TRY(Handle null, null_device());
  QN_TRY(AnonymousPipe out, anonymous_pipe());
  AnonymousPipe err;
  if (!merge) {
    QN_TRY(err, anonymous_pipe());
  }
  HANDLE error_end = merge ? out.write.get() : err.write.get();
  QN_TRY(PROCESS_INFORMATION info, create_process(program, args, nullptr, working_dir, null.get(), out.write.get(),
                                                  error_end, CREATE_NO_WINDOW | CREATE_SUSPENDED)
                                       .context(fmt::format("failed to start {}", program.string())));
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    Error failure = last_error(fmt::format("failed to place {} in its job", program.string()));
    ::TerminateProcess(process.get(), 1);
    return failure;
  }
  ::ResumeThread(thread.get());
  // Only the program holds the write ends now, so the reads end with it.
  out.write.reset();
  err.write.reset();
  CollectedRun run;
  std::thread out_reader = reader(out.read.get(), run.output);
  std::thread err_reader = merge ? std::thread() : reader(err.read.get(), run.error);
  DWORD wait = limit ? static_cast<DWORD>(limit->count()) : INFINITE;
  if (::WaitForSingleObject(process.get(), wait) == WAIT_TIMEOUT) {
    run.timed_out = true;
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  // What it started and left running goes with the job, so the pipes end.
  if (limit) ::TerminateJobObject(job.get(), 1);
  out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code)) run.exit_code = static_cast<std::int32_t>(code);
  return run;
}

}  // namespace platform::windows_impl
