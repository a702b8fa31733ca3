#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brookwend/level.hpp"

namespace brookwend {

// A plain log record: what the facade receives and the line layouts print.
struct LogRecord {
  Level level = Level::Info;
  std::string_view target;
  std::optional<std::string_view> module_path;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
  std::string_view message;
};

}  // namespace brookwend
