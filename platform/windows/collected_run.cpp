#include "platform/windows/collected_run.hpp"

#include <windows.h>

#include <array>
#include <vector>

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

// A thread that reads the pipe until every writer has closed its end; its
// handle is signalled then.
struct Reader {
  HANDLE pipe;
  std::string* sink;
};

DWORD WINAPI read_all(void* argument) {
  auto* reader = static_cast<Reader*>(argument);
  std::array<char, 65536> buffer{};
  DWORD got = 0;
  while (::ReadFile(reader->pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    reader->sink->append(buffer.data(), got);
  }
  return 0;
}

Result<Handle> start_reader(Reader& reader) {
  Handle thread(::CreateThread(nullptr, 0, read_all, &reader, 0, nullptr));
  if (!thread.valid()) return last_error("failed to start an output reader");
  return thread;
}

// Closing the job no longer ends its processes.
void release_job(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
}

DWORD milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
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
  // Only the program holds the write ends now, so the reads end with it and
  // with what it started.
  out.write.reset();
  err.write.reset();
  CollectedRun run;
  Reader out_reader{out.read.get(), &run.output};
  Reader err_reader{err.read.get(), &run.error};
  std::vector<Handle> readers;
  std::vector<HANDLE> waits;
  for (Reader* reader : {&out_reader, &err_reader}) {
    if (reader == &err_reader && merge) continue;
    auto thread = start_reader(*reader);
    if (!thread.ok()) {
      ::TerminateJobObject(job.get(), 1);
      for (HANDLE started : waits) ::WaitForSingleObject(started, INFINITE);
      return std::move(thread).error();
    }
    waits.push_back(thread->get());
    readers.push_back(std::move(*thread));
  }
  // The outputs end, then the program: both within the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  auto wait = [&](DWORD count, const HANDLE* handles) {
    return ::WaitForMultipleObjects(count, handles, TRUE, limit ? milliseconds_left(deadline) : INFINITE);
  };
  HANDLE program_handle = process.get();
  if (wait(static_cast<DWORD>(waits.size()), waits.data()) == WAIT_TIMEOUT ||
      wait(1, &program_handle) == WAIT_TIMEOUT) {
    run.timed_out = true;
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(program_handle, INFINITE);
    ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, INFINITE);
  }
  // What it started and left running lives on, as after any other start.
  if (!run.timed_out) release_job(job.get());
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code)) run.exit_code = static_cast<std::int32_t>(code);
  return run;
}

}  // namespace platform::windows_impl
