#pragma once

// Internal: the libyaml event loop shared by the value and node readers.

#include <yaml.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/result.hpp"
#include "yaml/error.hpp"
#include "yaml/reader.hpp"

namespace yaml::detail {

inline Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1}; }

inline std::string_view scalar_text(const yaml_event_t& ev) {
  return {reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length};
}

inline std::string_view c_text(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

class EventParser {
 public:
  explicit EventParser(std::string_view text);
  EventParser(const EventParser&) = delete;
  EventParser& operator=(const EventParser&) = delete;
  ~EventParser();

  // The next event (owned by the caller until release); a syntax error gives
  // libyaml's problem and context with their positions.
  Status next(yaml_event_t& ev);

 private:
  yaml_parser_t parser_;
};

// Anchored nodes and the cost of following aliases to them, counted in
// events: a scalar is one, a collection two plus its content, an alias as
// many as the node it names.
template <class T>
class Anchors {
 public:
  explicit Anchors(const ReadLimits& limits) : limits_(limits) {}

  void scalar(const yaml_char_t* anchor, const T& node) {
    ++weight_;
    if (anchor != nullptr) table_.insert_or_assign(std::string(c_text(anchor)), Anchored{node, 1});
  }
  std::size_t open() { return weight_++; }
  void close(std::string&& anchor, const T& node, std::size_t opened_at) {
    ++weight_;
    if (!anchor.empty()) table_.insert_or_assign(std::move(anchor), Anchored{node, weight_ - opened_at});
  }

  // The node an alias names; fails for an unknown anchor and when the
  // expansion outgrows the events read so far.
  template <class PathFn>
  Result<const T*> follow(std::string_view name, Mark mark, std::size_t node_events, PathFn&& path) {
    auto it = table_.find(std::string(name));
    if (it == table_.end()) return read_error(path(), "unknown anchor", mark);
    expanded_ += it->second.weight;
    weight_ += it->second.weight;
    if (expanded_ > limits_.alias_factor * node_events) return read_error(path(), "repetition limit exceeded", mark);
    return &it->second.node;
  }

 private:
  struct Anchored {
    T node;
    std::size_t weight;
  };
  const ReadLimits& limits_;
  std::unordered_map<std::string, Anchored> table_;
  std::size_t weight_ = 0;
  std::size_t expanded_ = 0;
};

// The shared checks of one document: depth and document count. The builder
// receives node events and returns a Status for each:
//   scalar(ev, mark), alias(name, mark, node_events), start(ev, mapping, mark),
//   end(mark), path() for error positions.
// Returns whether the text held a document.
template <class Builder>
Result<bool> read_single_document(std::string_view text, const ReadLimits& limits, Builder& builder);

}  // namespace yaml::detail

#include "yaml/event_reader_impl.hpp"
