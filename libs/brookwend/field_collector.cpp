/*
 * Folds an event's fields into one message text and sets aside those that carry a bridged record's
 * origin. Fields are handled in order: a message field replaces the text gathered so far, an
 * ordinary one is appended as name=value. An origin field whose value is of an unexpected kind is
 * treated as ordinary.
 */
#include "brookwend/field_collector.hpp"

#include <cmath>

#include <fmt/format.h>

#include "brookwend/text.hpp"

namespace brookwend {

namespace {

void append_double(std::string& out, double value) {
  std::size_t before = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  if (!std::isfinite(value)) return;
  // Only the text added by this call is searched, since `out` may already hold a point. A bare "2"
  // becomes "2.0", while "1e+20" stays as it is.
  if (out.find_first_of(".eE", before) == std::string::npos) out += ".0";
}

void append_display(std::string& out, const FieldValue& value) {
  if (const auto* u = std::get_if<std::uint64_t>(&value)) {
    fmt::format_to(std::back_inserter(out), "{}", *u);
    return;
  }
  if (const auto* s = std::get_if<std::string_view>(&value)) {
    out += *s;
    return;
  }
  append_debug(out, value);
}

}  // namespace

void append_debug(std::string& out, const FieldValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string_view>) {
          append_debug_quoted(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          append_double(out, v);
        } else {
          fmt::format_to(std::back_inserter(out), "{}", v);
        }
      },
      value);
}

void FieldCollector::visit_all(const Event& event) {
  for (const Field& f : event.fields) visit(f);
}

void FieldCollector::visit(const Field& field) {
  const auto* text = std::get_if<std::string_view>(&field.value);
  const auto* number = std::get_if<std::uint64_t>(&field.value);
  if (field.name == kMessageField) {
    // Fields a=1, message "hi" and b=2, in that order, give "hi b=2".
    message.emplace();
    append_display(*message, field.value);
    return;
  }
  if (field.name == kTargetField && text) {
    target = std::string(*text);
    return;
  }
  if (field.name == kModulePathField && text) {
    // Without capture the field is still consumed, so it does not end up in the message.
    if (capture_source_) module_path = std::string(*text);
    return;
  }
  if (field.name == kFileField && text) {
    if (capture_source_) file = std::string(*text);
    return;
  }
  if (field.name == kLineField && number) {
    if (!capture_source_) return;
    // A number too large for the type clears the line rather than being cut to a wrong one.
    line = *number <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*number)) : std::nullopt;
    return;
  }
  append(field.name, field.value);
}

void FieldCollector::append(std::string_view name, const FieldValue& value) {
  if (!message) {
    message.emplace();
  } else {
    *message += ' ';
  }
  *message += name;
  *message += '=';
  if (const auto* u = std::get_if<std::uint64_t>(&value)) {
    fmt::format_to(std::back_inserter(*message), "{}", *u);
    return;
  }
  append_debug(*message, value);
}

}  // namespace brookwend
