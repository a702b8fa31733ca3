#pragma once

#include <optional>
#include <string_view>

#include "error/result.hpp"
#include "yaml/reader.hpp"
#include "yaml/source_text.hpp"
#include "yaml/text_arena.hpp"
#include "yaml/value.hpp"

namespace yaml::detail {

// One document read in one pass, as parse() promises; its longer strings go
// into `arena`'s chunks, or into chunks of their own, or, given the source
// that `text` lies in, point into the source where they can.
Result<YamlValue> parse_whole(std::string_view text, const ReadLimits& limits);
Result<YamlValue> parse_whole(std::string_view text, const ReadLimits& limits, TextArena& arena,
                              const SourceText* source = nullptr);

// The same value as parse_whole, read on several threads: each top-level
// entry of a block mapping, and each run of items of a long sequence under a
// plain key, is read as a document of its own. Nothing when the text is not
// such a mapping or any piece does not read cleanly on its own (an alias to
// another piece, a flow collection across lines at the margin, directives,
// a repeated key, any error): the caller reads it whole instead, so errors
// and their positions stay those of one pass.
std::optional<YamlValue> parse_in_pieces(std::string_view text, const ReadLimits& limits,
                                         const SourceText* source = nullptr);

}  // namespace yaml::detail
