#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

namespace json {

// Any JSON value, kept as read: integers of up to 64 bits exactly, objects in
// the order their members arrived (a repeated key keeps its last value).
using JsonValue = boost::json::value;
using JsonObject = boost::json::object;
using JsonArray = boost::json::array;

// Order in which the members of an object are visited or written.
enum class KeyOrder {
  AsStored,  // the object's own order
  Sorted,    // ascending byte order of the keys, at every depth
};

// The JSON kinds a reader can meet.
enum class Token { Null, Bool, Number, String, Array, Object };

// A JSON number as read: a non-negative integer, a negative integer, or
// anything else (fraction, exponent, or an integer beyond 64 bits).
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

}  // namespace json
