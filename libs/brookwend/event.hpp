#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "brookwend/level.hpp"

namespace brookwend {

// What a call site knows about itself.
struct Metadata {
  std::string_view name;
  std::string_view target;
  Level level = Level::Info;
  std::optional<std::string_view> module_path;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
};

// Field values by kind; texts are shown as they are or quoted, numbers bare,
// everything else in its debug form.
using FieldValue = std::variant<std::string_view, std::uint64_t, std::int64_t, double, bool>;

struct Field {
  std::string_view name;
  FieldValue value;
};

// One event: the call site, its fields in declaration order and, for events
// replayed later, the moment they happened.
struct Event {
  const Metadata& meta;
  std::span<const Field> fields;
  std::optional<std::chrono::system_clock::time_point> time = std::nullopt;
};

// The names under which bridged facade records carry their origin.
inline constexpr std::string_view kMessageField = "message";
inline constexpr std::string_view kTargetField = "log.target";
inline constexpr std::string_view kModulePathField = "log.module_path";
inline constexpr std::string_view kFileField = "log.file";
inline constexpr std::string_view kLineField = "log.line";

}  // namespace brookwend
