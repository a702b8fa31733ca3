#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The application commands the front end can invoke, in registration order:
// the order the dispatcher tries names in and the order of the bindings.
namespace ipc {

enum class CommandKind : std::uint8_t {
  Plain,  // runs to completion on the thread that delivered the call
  Task,   // runs as a task on the runtime; the reply follows when it ends
};

enum class ArgRole : std::uint8_t {
  Required,  // the member must be present
  Optional,  // missing or null: absent
  Channel,   // "__CHANNEL__:" and the channel's id
};

// One payload argument, named as the body names it (snake_case); it travels
// under its lower camelCase form.
struct ArgumentEntry {
  std::string_view name;
  ArgRole role = ArgRole::Required;
};

struct CommandEntry {
  int position = 0;  // 1-based
  std::string_view name;
  CommandKind kind = CommandKind::Task;
  std::vector<ArgumentEntry> arguments;  // in decoding order
  // What the shell supplies itself ("app_handle", "state"); never exported.
  std::vector<std::string_view> shell_parameters;
  std::string_view doc;  // verbatim, leading blank included; empty for most
  bool declares_result = true;
};

// The 94 entries.
std::span<const CommandEntry> command_table();
// The entry of `name`, or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace ipc
