#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <quickjs.h>

#include "profile_script/json_value.hpp"

namespace profile_script {

// How much of a tree the engine may hand out: the number of values (objects
// and arrays count as one each) and the size estimate of the whole tree.
struct TreeBounds {
  std::size_t max_values;
  std::uint64_t max_size;
};

// The outcome of taking a tree out of the engine.
enum class FromEngine {
  Converted,  // the tree, or no value
  Failed,     // the engine's exception pending, or the run stopped
  TooLarge,   // past the bounds; the conversion stopped there
};

// The tree as a new engine value of the context; the exception value, with
// the engine's exception pending, when the engine refuses.
JSValue into_engine(JSContext* cx, const JsonValue& tree);

// An engine value as a tree; `out` stays empty for a value that has no tree
// form (undefined). Failed with the exception pending on a value that cannot
// be converted (symbol, bigint, a cycle) or a getter that throws. Stops as
// soon as the tree would pass the bounds, and when the context's run is
// stopped (its limits are looked at between values).
FromEngine from_engine(JSContext* cx, JSValueConst value, std::optional<JsonValue>& out, const TreeBounds& bounds);

}  // namespace profile_script
