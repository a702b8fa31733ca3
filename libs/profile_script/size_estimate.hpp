#pragma once

#include <cstdint>

#include "profile_script/json_value.hpp"

namespace profile_script {

// Configurations larger than this (by the estimate below) neither go into a
// script nor come back from one.
inline constexpr std::uint64_t kMaxConfigSize = 10 * 1024 * 1024;

// About the length of the value's JSON text, found in one walk without
// writing it: brackets, braces and commas are not counted.
std::uint64_t estimate_json_size(const JsonValue& value);

}  // namespace profile_script
