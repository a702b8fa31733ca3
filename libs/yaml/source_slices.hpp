#pragma once

// Internal: the strings of a parse that point into its source text.

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "yaml/source_text.hpp"
#include "yaml/value.hpp"

namespace yaml::detail {

// The string of a scalar event as a slice of the source, where the source
// holds exactly its bytes as written (plain or quoted, with no escape,
// folding or line break that changed them): always checked against the
// bytes, so any other scalar gets nothing and is copied. `text`, what
// libyaml reads, is the source or a piece of it; the caller keeps the source
// for the life of this. One per parse, fed the scalars in order: libyaml's
// marks count characters, so each end mark is found by walking the text
// forward from the last one.
class SourceSlices {
 public:
  SourceSlices(const SourceText& source, std::string_view text);
  SourceSlices(const SourceSlices&) = delete;
  SourceSlices& operator=(const SourceSlices&) = delete;
  ~SourceSlices();

  std::optional<YamlValue> string(const yaml_event_t& ev);

 private:
  // The byte offset in text of the character libyaml counts as `index`.
  std::size_t byte_of(std::size_t index);

  const char* source_;
  std::string_view text_;
  std::size_t text_offset_;  // of text in the source
  std::size_t first_byte_;   // of character 0, after a byte order mark
  std::size_t index_ = 0;    // the last character walked to
  std::size_t byte_;         // and its byte
  // Holds on the source taken ahead in a batch, so that threads reading
  // pieces of one source do not meet at its holder count for every string.
  std::uint64_t spare_holds_ = 0;
};

}  // namespace yaml::detail
