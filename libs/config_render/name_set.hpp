#pragma once

#include <functional>
#include <string_view>
#include <unordered_set>

#include "tristr/tristr.hpp"

namespace config_render {

// Names searched by plain text.
using NameSet = std::unordered_set<TriStr, TriStrHash, std::equal_to<>>;

// ASCII white space, as the profile's text values are trimmed.
inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace config_render
