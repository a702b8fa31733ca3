#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brookwend {

// A filter's threshold; an event passes when its level number is at most it.
enum class FilterLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The level of one event, numbered like the filter levels it is compared with.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Directive strings are written with these names only, indexed by FilterLevel.
inline constexpr std::array<std::string_view, 6> kLevelNames{"off", "error", "warn", "info", "debug", "trace"};

constexpr bool passes(Level level, FilterLevel filter) {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

constexpr FilterLevel as_filter(Level level) { return static_cast<FilterLevel>(level); }

constexpr std::string_view level_name(FilterLevel level) { return kLevelNames[static_cast<std::size_t>(level)]; }

// "ERROR", "WARN", ... as the file lines show them.
std::string_view upper_name(Level level);
// The same, filled to five characters for the console ("WARN ", "INFO ").
std::string_view padded_name(Level level);

// A level name compared without regard to ASCII case ("Debug" -> Debug).
std::optional<FilterLevel> level_from_name(std::string_view name);

}  // namespace brookwend
