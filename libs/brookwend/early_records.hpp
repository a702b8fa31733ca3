#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brookwend/clock.hpp"
#include "brookwend/event.hpp"

namespace brookwend {

// An event copied out of its call, so it can be dispatched later.
class OwnedEvent {
 public:
  explicit OwnedEvent(const Event& event);
  OwnedEvent(const OwnedEvent&) = delete;
  OwnedEvent(OwnedEvent&&) = default;

  // Calls `sink` with the event as it was logged, at its original time.
  template <class Sink>
  void replay(Sink&& sink) const {
    Metadata meta{name_, target_, level_, opt(module_path_), opt(file_), line_};
    std::vector<Field> fields;
    fields.reserve(fields_.size());
    for (const auto& [name, value] : fields_) fields.push_back({name, view(value)});
    sink(Event{meta, fields, time_});
  }

 private:
  using Value = std::variant<std::string, std::uint64_t, std::int64_t, double, bool>;
  static std::optional<std::string_view> opt(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  }
  static FieldValue view(const Value& value);

  std::string name_;
  std::string target_;
  Level level_;
  std::optional<std::string> module_path_;
  std::optional<std::string> file_;
  std::optional<std::uint32_t> line_;
  std::vector<std::pair<std::string, Value>> fields_;
  TimePoint time_;
};

// Events logged before the pipeline exists: the newest ones, bounded.
class EarlyRecords {
 public:
  static constexpr std::size_t kCapacity = 512;
  void keep(const Event& event);
  std::deque<OwnedEvent> take();

 private:
  std::deque<OwnedEvent> events_;
};

}  // namespace brookwend
