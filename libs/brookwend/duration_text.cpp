/*
 * Picks the first unit, from seconds down, that the duration reaches and works in integers, so no
 * digit is rounded away.
 */
#include "brookwend/duration_text.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace brookwend {
namespace {

struct Unit {
  std::int64_t nanos;
  int digits;
  std::string_view suffix;
};

constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};

}  // namespace

std::string duration_text(std::chrono::nanoseconds duration) {
  const std::int64_t nanos = duration.count() < 0 ? 0 : duration.count();
  for (const Unit& unit : kUnits) {
    if (nanos < unit.nanos) continue;
    std::string text = fmt::format("{}", nanos / unit.nanos);
    // The padding keeps zeros after the point: 12003000 ns leaves 3000, written 003000 and then
    // trimmed to 003.
    std::string fraction = fmt::format("{:0{}}", nanos % unit.nanos, unit.digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + std::string(unit.suffix);
  }
  return fmt::format("{}ns", nanos);
}

}  // namespace brookwend
