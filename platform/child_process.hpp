#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "error/result.hpp"

namespace platform {

// What to run. The program is started directly with these arguments; no
// shell ever sees them, so spaces, quotes and metacharacters reach it as is.
struct ProcessCommand {
  std::filesystem::path program;  // full path; there is no search
  std::vector<std::string> args;  // after the program name
  // Set on top of the inherited environment (an existing variable is replaced).
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path working_dir;  // empty: the client's own
  // Standard output and standard error as line events; otherwise discarded.
  bool capture_output = true;
};

enum class OutputStream { Stdout, Stderr };

// One line of output, without its line break ("\n" or "\r\n"). Bytes as
// written: not necessarily UTF-8. Overlong lines arrive in pieces.
struct OutputLine {
  OutputStream stream = OutputStream::Stdout;
  std::string bytes;
};

// The launcher could not read the output any further.
struct LauncherError {
  std::string message;
};

// How the process ended: an exit code, or the signal that ended it. Neither
// is set when the status could not be read.
struct ProcessExit {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
  bool operator==(const ProcessExit&) const = default;
};

using ProcessEvent = std::variant<OutputLine, LauncherError, ProcessExit>;

namespace detail {
struct ProcessState;
struct ProcessEventSink;
}  // namespace detail

// The handle of a started process: its id, termination, and its exit.
// Dropping the handle does not end the process (a JobObject does). The handle
// holds no I/O object, so it may outlive the executor it was spawned on.
class ChildProcess {
 public:
  std::uint32_t id() const;
  // A handle that names this process and no other for as long as this handle
  // lives (a pidfd here, the process HANDLE on Windows): it becomes readable
  // when the process ends.
  int native_handle() const;

  // Ends the process at once (SIGKILL, TerminateProcess). Succeeds when the
  // process has already ended.
  Status kill();

  // Waits, on the calling coroutine's executor, until the process has ended.
  // When output is captured, someone must read the events (or drop them), or
  // a talkative process blocks on its full pipes. A cancelled wait returns an
  // empty exit.
  boost::asio::awaitable<ProcessExit> wait();
  std::optional<ProcessExit> try_wait() const;

 private:
  friend class JobObject;
  friend struct SpawnAccess;
  explicit ChildProcess(std::shared_ptr<detail::ProcessState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ProcessState> state_;
};

// The event stream of a started process: output lines of both streams as they
// come, launcher errors, and last the exit. Dropping it discards further
// output without blocking the process. It belongs to the executor the process
// was spawned on and must not outlive it.
class ProcessEvents {
 public:
  ProcessEvents(ProcessEvents&&) noexcept = default;
  ProcessEvents& operator=(ProcessEvents&&) noexcept;
  ~ProcessEvents();

  // The next event; nothing once the exit has been delivered or the stream
  // was cut off (the executor shut down).
  boost::asio::awaitable<std::optional<ProcessEvent>> next();

 private:
  friend struct SpawnAccess;
  explicit ProcessEvents(std::shared_ptr<detail::ProcessEventSink> io) : io_(std::move(io)) {}
  void release();
  std::shared_ptr<detail::ProcessEventSink> io_;
  bool finished_ = false;
};

struct SpawnedProcess {
  ChildProcess process;
  ProcessEvents events;
};

// Starts the program. The process leads its own process group and is killed
// when the client process dies, however it dies (PR_SET_PDEATHSIG here). A
// JobObject it is assigned to also ends what the process started in its
// group; here that needs the job to be closed or terminated, so after a crash
// of the client such grandchildren survive. The death signal is tied to the
// spawning thread: spawn from a thread that lives as long as the client (a
// runtime worker), not from a short-lived one.
Result<SpawnedProcess> spawn_process(const boost::asio::any_io_executor& executor, const ProcessCommand& command);

}  // namespace platform
