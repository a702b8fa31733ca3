#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/bridge/bridge.hpp"
#include "ipc/invocation.hpp"

// The application shell the client runs in: an event loop on the main
// thread, a set-up hook run when the loop starts, and run events for the
// application's life. The headless shell implements it here; a windowed
// shell implements the same interface.
namespace shell {

struct Ready {};
// The shell asks to end; `code` is set when the application asked for it.
// A handler that calls prevent() keeps the process alive.
struct ExitRequested {
  std::optional<std::int32_t> code;
  bool prevented = false;
  void prevent() { prevented = true; }
};
// The loop is about to end the process.
struct Exit {};
struct WindowCloseRequested {
  std::string label;
};
struct WindowFocused {
  std::string label;
  bool focused = false;
};
using RunEvent = std::variant<Ready, ExitRequested, Exit, WindowCloseRequested, WindowFocused>;

// Where the shell hands every front-end call (the IPC router).
using InvokeHandler = std::function<void(ipc::Invocation)>;
// Whether the handler knows a command, asked before a call is read whole.
using CommandLookup = std::function<bool(std::string_view)>;

class AppShell {
 public:
  virtual ~AppShell() = default;

  // Plugins set themselves up in the order they were registered.
  virtual void register_plugin(std::string name) = 0;
  virtual std::vector<std::string> plugins() const = 0;

  // Set before run(): the handler of the front end's calls.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  // Set before run(): which commands the handler knows, for a shell that
  // reads calls as a stream. Without it every call is read whole.
  virtual void set_command_lookup(CommandLookup lookup) { (void)lookup; }
  // Set before run(): the bridge of a shell whose pages speak the page
  // protocol. A shell without pages keeps to the invoke handler.
  virtual void attach_bridge(std::shared_ptr<bridge::Bridge> bridge) { (void)bridge; }

  // Runs the loop on the calling (main) thread: `setup` first, then Ready,
  // then every event until an exit goes through. Returns the exit code.
  virtual std::int32_t run(std::function<void()> setup, std::function<void(RunEvent&)> on_event) = 0;

  // Asks the loop to end with `code` (an application exit), or without a
  // code (the shell's own request, as when its last window is gone). Safe
  // from any thread.
  virtual void request_exit(std::optional<std::int32_t> code) = 0;
};

// The shell without windows: its own exit requests come from SIGTERM,
// SIGINT and SIGHUP. With QUENOR_IPC_STDIO=1 it serves the front end's calls
// as JSON lines on standard input and output (test support), and the end of
// the input asks it to exit.
std::unique_ptr<AppShell> make_headless_shell();
// Blocks those signals in the calling thread and the threads it starts
// afterwards; the program entry calls it before it builds the runtime.
void block_termination_signals();

}  // namespace shell
