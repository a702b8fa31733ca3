/*
 * Writes JSON values as reply text and parses text back into values. The writers serialize first
 * and then pass the result through one escaping step, so values, single strings and error bodies
 * spell <, > and & alike.
 */
#include "mihomo_standin/json_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace standin {

namespace {

// Outside strings JSON never holds these characters, so escaping them
// everywhere only touches string contents.
void append_html_escaped(std::string& out, std::string_view raw) {
  out.reserve(out.size() + raw.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '<' && c != '>' && c != '&') continue;
    out.append(raw.substr(start, i - start));
    out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
    start = i + 1;
  }
  out.append(raw.substr(start));
}

}  // namespace

void append_json_text(std::string& out, const boost::json::value& value) {
  append_html_escaped(out, boost::json::serialize(value));
}

void append_json_string(std::string& out, std::string_view text) {
  append_html_escaped(out, boost::json::serialize(text));
}

std::string json_text(const boost::json::value& value) {
  std::string out;
  append_json_text(out, value);
  out += '\n';
  return out;
}

std::string message_body(std::string_view message) { return json_text(boost::json::object{{"message", message}}); }

Result<boost::json::value> parse_json(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  // Malformed text comes back as an error value, not an exception.
  if (ec) return Error(ec.message());
  return value;
}

}  // namespace standin
