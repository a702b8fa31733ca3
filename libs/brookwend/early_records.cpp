/*
 * Copies events, whose texts are only views, into objects that own their strings, and queues them
 * until they are taken. Replay goes the other way and lends views of the owned strings.
 */
#include "brookwend/early_records.hpp"

#include <utility>

namespace brookwend {

namespace {
template <class T>
std::optional<std::string> own(const std::optional<T>& s) {
  return s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
}
}  // namespace

// An event without a time is stamped here, so its replay shows when it was kept.
OwnedEvent::OwnedEvent(const Event& event)
    : name_(event.meta.name),
      target_(event.meta.target),
      level_(event.meta.level),
      module_path_(own(event.meta.module_path)),
      file_(own(event.meta.file)),
      line_(event.meta.line),
      time_(event.time.value_or(std::chrono::system_clock::now())) {
  fields_.reserve(event.fields.size());
  for (const Field& f : event.fields) {
    Value value = std::visit(
        [](const auto& v) -> Value {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>) {
            return std::string(v);
          } else {
            return v;
          }
        },
        f.value);
    fields_.emplace_back(std::string(f.name), std::move(value));
  }
}

// A text result points into `value`, which must outlive it.
FieldValue OwnedEvent::view(const Value& value) {
  return std::visit(
      [](const auto& v) -> FieldValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
          return std::string_view(v);
        } else {
          return v;
        }
      },
      value);
}

void EarlyRecords::keep(const Event& event) {
  if (events_.size() == kCapacity) events_.pop_front();
  events_.emplace_back(event);
}

// Leaves an empty queue behind, so no event is handed out twice.
std::deque<OwnedEvent> EarlyRecords::take() { return std::exchange(events_, {}); }

}  // namespace brookwend
