#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace logging {

// What is known of a fatal failure: its text (absent when the payload is
// neither a text nor an exception) and where it happened.
struct PanicInfo {
  std::optional<std::string> text;
  std::string file;
  std::uint32_t line = 0;
};

// Logs "[System] Panic occurred at <file>:<line>: <text>", flushes both logs
// and waits 100 ms more so the lines reach the disk.
void log_panic(const PanicInfo& info);

// The text of a thrown payload: an exception's what(), a thrown text, or
// nothing for anything else.
std::optional<std::string> panic_text(const std::exception_ptr& payload);

// Makes std::terminate log the failure before the process ends.
void install_panic_handler();

}  // namespace logging
