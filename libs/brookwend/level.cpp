/*
 * Maps levels to fixed names and back through tables indexed by level number, so the tables must
 * keep the order of the enums.
 */
#include "brookwend/level.hpp"

#include "brookwend/text.hpp"

namespace brookwend {

namespace {
// Slot 0 belongs to no Level; it keeps Error at 1.
constexpr std::array<std::string_view, 6> kUpperNames{"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
constexpr std::array<std::string_view, 6> kPaddedNames{"OFF  ", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
}  // namespace

std::string_view upper_name(Level level) { return kUpperNames[static_cast<std::size_t>(level)]; }

std::string_view padded_name(Level level) { return kPaddedNames[static_cast<std::size_t>(level)]; }

std::optional<FilterLevel> level_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (equals_ignore_ascii_case(name, kLevelNames[i])) return static_cast<FilterLevel>(i);
  }
  return std::nullopt;
}

}  // namespace brookwend
