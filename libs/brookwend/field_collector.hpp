#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brookwend/event.hpp"

namespace brookwend {

// Reduces an event's fields to a message text, a target and (when asked) the
// source position a bridged record carried.
class FieldCollector {
 public:
  explicit FieldCollector(bool capture_source) : capture_source_(capture_source) {}

  void visit(const Field& field);
  void visit_all(const Event& event);

  std::optional<std::string> message;
  std::optional<std::string> module_path;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::string> target;

 private:
  void append(std::string_view name, const FieldValue& value);
  bool capture_source_;
};

// The debug form of a value: texts quoted, numbers bare.
void append_debug(std::string& out, const FieldValue& value);

}  // namespace brookwend
