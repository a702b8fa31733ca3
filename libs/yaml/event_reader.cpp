/*
 * Wraps a libyaml parser and turns its failures into errors with readable positions. The text is
 * not copied, so it must outlive the EventParser.
 */
#include "yaml/event_reader.hpp"

#include <fmt/format.h>

namespace yaml::detail {

namespace {

// libyaml counts lines and columns from 0, so 0/0 is taken as unset; the texts below add 1.
bool has_position(const yaml_mark_t& m) { return m.line != 0 || m.column != 0; }

std::string problem_text(const yaml_parser_t& p) {
  std::string out = p.problem != nullptr ? p.problem : "unknown YAML error";
  if (has_position(p.problem_mark)) {
    out += fmt::format(" at line {} column {}", p.problem_mark.line + 1, p.problem_mark.column + 1);
  } else if (p.problem_offset != 0) {
    out += fmt::format(" at position {}", p.problem_offset);
  }
  if (p.context != nullptr) {
    out += fmt::format(", {}", p.context);
    // The context position is left out where it would only repeat the problem's.
    bool same = p.context_mark.line == p.problem_mark.line && p.context_mark.column == p.problem_mark.column;
    if (has_position(p.context_mark) && !same) {
      out += fmt::format(" at line {} column {}", p.context_mark.line + 1, p.context_mark.column + 1);
    }
  }
  return out;
}

}  // namespace

EventParser::EventParser(std::string_view text) {
  yaml_parser_initialize(&parser_);
  yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

EventParser::~EventParser() { yaml_parser_delete(&parser_); }

Status EventParser::next(yaml_event_t& ev) {
  if (yaml_parser_parse(&parser_, &ev) != 0) return {};
  // The payload carries the bare problem, while the shown text adds context and positions. The
  // path is the root because the parser knows none.
  Mark mark = mark_of(parser_.problem_mark);
  return Error(problem_text(parser_))
      .with(ReadError{mark, ".", parser_.problem != nullptr ? parser_.problem : "unknown YAML error"});
}

}  // namespace yaml::detail
