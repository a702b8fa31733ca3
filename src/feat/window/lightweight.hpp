#pragma once

#include <cstdint>

#include "runtime/task.hpp"

// Lightweight mode: the main window and its webview are destroyed and the
// client lives on in the tray; leaving it builds a fresh window. The
// automatic mode enters it a set number of minutes after the main window is
// asked to close, unless the window gets the focus back first.
namespace lightweight {

enum class LightweightState : std::uint8_t { Off = 0, On = 1, Exiting = 2 };
LightweightState state();

// Off -> On; destroys the main window. False when the mode was on already
// or is being left.
bool enter_lightweight_mode();
// Enters, cancels a running countdown and refreshes the tray.
runtime::Task<bool> entry_lightweight_mode_async();
// On -> Off: shows (re-creates) the main window and re-arms the automatic
// mode; false in any other state. The tray is refreshed either way.
runtime::Task<bool> exit_lightweight_mode();
// True only while On.
bool is_in_lightweight_mode();
// The tray menu shows the mode; a failure is only logged.
runtime::Task<void> refresh_tray_state();

// Tray "dashboard", tray click and the second start: leave lightweight mode,
// else show the main window.
runtime::Task<void> open_dashboard();

// The automatic mode: armings carry the generation read before them (and
// before the profile timer's start); disabling advances it, so that an
// arming begun earlier registers nothing.
std::uint64_t listener_generation();
void arm_close_listener(std::uint64_t generation);
void disable_auto_lightweight_mode();

}  // namespace lightweight
