#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "platform/global_shortcut.hpp"
#include "runtime/task.hpp"

// Global hotkeys: the `hotkeys` setting ("function,key" entries) registered
// with the shell's shortcut service, and the nine functions a press runs.
//
//   hotkey::Hotkey::global().set_service(platform::make_x11_shortcuts());
//   co_await hotkey::Hotkey::global().init(false);
namespace hotkey {

enum class HotkeyFunction : std::uint8_t {
  OpenOrCloseDashboard,
  ClashModeRule,
  ClashModeGlobal,
  ClashModeDirect,
  ToggleSystemProxy,
  ToggleTunMode,
  EntryLightweightMode,
  ReactivateProfiles,
  Quit,
};

// "open_or_close_dashboard", "clash_mode_rule", ... "quit".
std::string_view name(HotkeyFunction function);
// Trimmed, then exact; else "invalid hotkey function: {}" with the text as given.
Result<HotkeyFunction> parse_function(std::string_view text);

// One per registration: a held key runs its function once.
struct HotkeyHandlerState {
  bool is_quit = false;
  HotkeyFunction function = HotkeyFunction::OpenOrCloseDashboard;
  std::atomic<bool> pressed{false};
};

// The service's handler for every press and release of a registered shortcut.
void on_shortcut_event(HotkeyHandlerState& state, const platform::Shortcut& shortcut, platform::KeyState key_state);
// A press outside the quit-on-Q case: runs unless global hotkeys are off and
// the main window is not both visible and focused.
runtime::Task<void> run_when_allowed(HotkeyFunction function);

// Key text to function name, both trimmed; the later entry of a key wins.
using HotkeyMap = std::map<std::string, std::string>;
HotkeyMap parse_hotkeys(const std::vector<std::string>& entries);

struct HotkeyDiff {
  std::vector<std::string> unregister;
  std::vector<std::pair<std::string, std::string>> register_pairs;
  bool operator==(const HotkeyDiff&) const = default;
};
HotkeyDiff diff_hotkeys(const HotkeyMap& old_map, const HotkeyMap& new_map);

// Started on every focus change of the main window.
runtime::Task<void> on_main_window_focus(bool focused);

class Hotkey {
 public:
  static Hotkey& global();

  void set_service(std::shared_ptr<platform::GlobalShortcuts> service);

  // Starts the function's action as a detached task.
  static void execute_function(HotkeyFunction function);

  // Every entry of the latest settings, unless `skip`; failures are logged.
  runtime::Task<void> init(bool skip);
  Status register_hotkey(std::string_view key, std::string_view function_name);
  Status bind_function(std::string_view key, HotkeyFunction function);
  // Applies the difference to the last applied list; the first failed
  // registration is returned and the list kept.
  Status update(std::vector<std::string> entries);
  Status unregister(std::string_view key);
  Status unregister_all();

  std::vector<std::string> current() const;

 private:
  std::shared_ptr<platform::GlobalShortcuts> service() const;
  void store(std::vector<std::string> entries);

  mutable std::mutex lock_;  // guards the two members below
  std::shared_ptr<platform::GlobalShortcuts> service_;
  std::shared_ptr<const std::vector<std::string>> current_ = std::make_shared<const std::vector<std::string>>();
};

}  // namespace hotkey
