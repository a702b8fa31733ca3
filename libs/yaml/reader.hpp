#pragma once

#include <cstddef>
#include <string_view>

#include "error/result.hpp"
#include "yaml/error.hpp"
#include "yaml/source_text.hpp"
#include "yaml/value.hpp"

namespace yaml {

struct ReadLimits {
  // Nesting of mappings and sequences, the root counted as the first level.
  std::size_t max_depth = 128;
  // Alias expansion may add at most this many events per event read so far,
  // which keeps "billion laughs" documents small.
  std::size_t alias_factor = 100;
};

// Reads one YAML document into a value. Plain scalars are resolved (see
// resolver.hpp), quoted and block scalars stay strings, aliases are expanded,
// a repeated key fails, and a text without a document is null. Errors carry
// a ReadError payload (position, key path) and show as
// "{path}: {message} at line {l} column {c}".
Result<YamlValue> parse(std::string_view text, const ReadLimits& limits = {});

// The same value, whose strings point into `source` where it holds their
// bytes as they are, rather than copies of them: they hold the source, so it
// lives as long as any of them (or of their copies) does.
Result<YamlValue> parse(const SourceText& source, const ReadLimits& limits = {});

}  // namespace yaml
