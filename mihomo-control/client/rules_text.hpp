#pragma once

#include <string>

#include "json/codec.hpp"
#include "json/text_reader.hpp"

namespace mihomo {

// A /rules reply read straight into the front end's text of it: each rule is
// decoded into a record and written before the next one is read, so the text
// is done when the reading is and a large configuration's rules are never all
// held as records. Text and failures are those of reading Rules and writing
// it with reply_json_text.
struct RulesText {
  std::string text;
};

}  // namespace mihomo

namespace json {

template <>
struct Codec<mihomo::RulesText> {
  static void read(TextReader& src, mihomo::RulesText& out);
};

}  // namespace json
