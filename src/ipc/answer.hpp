#pragma once

#include <string>

#include "json/decode.hpp"
#include "record/codecs.hpp"

namespace ipc {

// A body's reply: the JSON of its value (resolves the call) or of its
// failure (rejects it), in the form the body chose.
struct Answer {
  bool ok = true;
  std::string json = "null";
};

template <class T>
Answer resolve_with(const T& value) {
  return Answer{true, json::to_text(value)};
}
inline Answer resolve_json(std::string json) { return Answer{true, std::move(json)}; }
inline Answer resolve_null() { return Answer{}; }

template <class E>
Answer reject_with(const E& failure) {
  return Answer{false, json::to_text(failure)};
}

}  // namespace ipc
