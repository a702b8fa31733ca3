#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace json {

// Raised inside a decode and turned into an Error at the public entry points
// (from_text, from_value, parse); it never leaves the JSON and record libraries.
class DecodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a failure describes the value it met, as in
// "invalid type: integer `1`, expected a boolean".
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);
std::string describe_bool(bool b);

// "unknown variant `x`, expected one of `a`, `b`"
std::string unknown_variant_message(std::string_view found, const std::string_view* expected, std::size_t count);

}  // namespace json
