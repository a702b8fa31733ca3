#include "mihomo-control/client/rules_text.hpp"

#include <cassert>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "mihomo-control/models/rule.hpp"
#include "record/codecs.hpp"

namespace json {
namespace {

// The list as Codec<std::vector<Rule>> reads it, each rule written as read.
void copy_rules(TextReader& src, Writer& w) {
  if (src.peek() != Token::Array) invalid_type(src, "a sequence");
  src.begin_array();
  w.begin_array();
  while (src.next_element()) {
    mihomo::Rule rule;
    Codec<mihomo::Rule>::read(src, rule);
    Codec<mihomo::Rule>::write(w, rule);
  }
  w.end_array();
}

}  // namespace

// Reads as Rules' table does: an object whose one field may be missing
// (then empty) but not repeated, other keys passed over; or an array of at
// most that one value.
void Codec<mihomo::RulesText>::read(TextReader& src, mihomo::RulesText& out) {
  const auto& table = mihomo::Rules::record_table();
  assert(table.fields().size() == 1 && table.options().defaults);
  const std::string_view name = table.fields().front().key;
  std::string text;
  Writer w(text);
  w.begin_object();
  w.key(table.fields().front().write_key);
  bool seen = false;
  const Token token = src.peek();
  if (token == Token::Object) {
    src.begin_object();
    std::string_view key;
    while (src.next_key(key)) {
      if (key != name) {
        src.skip();
        continue;
      }
      if (seen) src.fail_at_key(fmt::format("duplicate field `{}`", name));
      seen = true;
      copy_rules(src, w);
    }
  } else if (token == Token::Array) {
    src.begin_array();
    if (src.next_element()) {
      seen = true;
      copy_rules(src, w);
      if (src.next_element()) src.fail_surplus_elements();
    }
  } else {
    invalid_type(src, table.expected());
  }
  if (!seen) {
    w.begin_array();
    w.end_array();
  }
  w.end_object();
  out.text = std::move(text);
}

}  // namespace json
