#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"

// System-wide keyboard shortcuts, after the shell's hot keys: a shortcut is
// modifier flags (MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN) and a virtual-key
// code; its handler hears every press and release while it is registered.
//
//   auto parsed = shortcuts->parse("Ctrl+Shift+Q");
//   shortcuts->register_shortcut(*parsed, [](const Shortcut&, KeyState) { ... });
namespace platform {

inline constexpr std::uint32_t kModAlt = 0x1;
inline constexpr std::uint32_t kModControl = 0x2;
inline constexpr std::uint32_t kModShift = 0x4;
inline constexpr std::uint32_t kModWin = 0x8;
inline constexpr std::uint32_t kVkQ = 0x51;

struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;  // virtual-key code
  bool operator==(const Shortcut&) const = default;
  auto operator<=>(const Shortcut&) const = default;
};
// "Ctrl+Shift+KeyQ" and the like: the modifiers in a fixed order, then the key.
std::string shortcut_text(const Shortcut& shortcut);

enum class KeyState : std::uint8_t { Pressed, Released };
using ShortcutHandler = std::function<void(const Shortcut&, KeyState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Modifier and key names joined by "+", any letter case: Shift, Ctrl
  // (Control, CmdOrCtrl, CommandOrControl), Alt (Option), Super (Meta, Cmd,
  // Command, Win); keys A-Z, KeyA, 0-9, Digit0, F1-F24, Space, Enter, Tab,
  // Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown and the
  // arrows (Up, ArrowUp, ...).
  virtual Result<Shortcut> parse(std::string_view accelerator) const = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
  // Fails when the shortcut is registered already or another program holds it.
  virtual Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  virtual Status unregister(const Shortcut& shortcut) = 0;
  virtual Status unregister_all() = 0;
};

// Parsing alone, shared by every implementation.
Result<Shortcut> parse_accelerator(std::string_view accelerator);

// Grabs on the X display the toolkit loop opened; handlers run on that loop.
std::shared_ptr<GlobalShortcuts> make_x11_shortcuts();
// The shell's hot keys (RegisterHotKey) on the Windows window loop; the
// release is seen by watching the key after the press. Handlers run on the
// loop.
std::shared_ptr<GlobalShortcuts> make_hot_keys();

}  // namespace platform
