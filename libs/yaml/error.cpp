/*
 * Joins path, message and position into the text shown for an error, and keeps the three apart in
 * its ReadError payload.
 */
#include "yaml/error.hpp"

#include <fmt/format.h>

namespace yaml {

Error read_error(std::string_view path, std::string message, Mark mark) {
  std::string shown;
  if (!path.empty() && path != ".") shown = fmt::format("{}: ", path);
  shown += message;
  if (mark.line != 0) shown += fmt::format(" at line {} column {}", mark.line, mark.column);
  return Error(std::move(shown)).with(ReadError{mark, std::string(path.empty() ? "." : path), std::move(message)});
}

std::string path_key(std::string_view parent, std::string_view key) {
  if (parent.empty() || parent == ".") return std::string(key);
  return fmt::format("{}.{}", parent, key);
}

std::string path_index(std::string_view parent, std::size_t index) {
  // An item of a root sequence reads as .[0], keeping the dot.
  return fmt::format("{}[{}]", parent.empty() ? "." : parent, index);
}

}  // namespace yaml
