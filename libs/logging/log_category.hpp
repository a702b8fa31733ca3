#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace logging {

// The area of the client a record comes from; printed as its tag.
enum class LogCategory : std::uint8_t {
  Cmd = 0,
  Core = 1,
  Config = 2,
  Setup = 3,
  System = 4,
  SysSignal = 5,
  Service = 6,
  Hotkey = 7,
  Window = 8,
  Tray = 9,
  Timer = 10,
  Frontend = 11,
  Backup = 12,
  File = 13,
  Lightweight = 14,
  Network = 15,
  ProxMode = 16,
  Validate = 17,
  Tarnwell = 18,
};

// "[Cmd]", "[Core]", ...
std::string_view tag(LogCategory category);

}  // namespace logging

template <>
struct fmt::formatter<logging::LogCategory> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(logging::LogCategory category, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(logging::tag(category), ctx);
  }
};
