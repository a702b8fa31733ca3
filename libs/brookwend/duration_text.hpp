#pragma once

#include <chrono>
#include <string>

namespace brookwend {

// A duration as a decimal number in the largest unit it reaches, without
// trailing zeros: "1.5s", "12.003ms", "250µs", "7ns".
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace brookwend
