#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace yaml {

// A position in the text, 1-based.
struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
};

// Payload of every reading error: where it happened and what went wrong.
struct ReadError {
  Mark mark;
  std::string path;     // "." for the root, else like a.b[0].c
  std::string message;  // without path and position
};

// The shown text is "{path}: {message} at line {l} column {c}"; the path part
// is left out at the root.
Error read_error(std::string_view path, std::string message, Mark mark);

// Path segments: a key below a parent path, an index below a parent path.
std::string path_key(std::string_view parent, std::string_view key);
std::string path_index(std::string_view parent, std::size_t index);

}  // namespace yaml
