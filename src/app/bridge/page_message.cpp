/*
 * Turns the JSON messages of a page into calls and builds the JSON texts that go back to it. A
 * message is first parsed as a whole; when that fails, a tolerant scan over the same raw text
 * looks for an id, so that the refusal can carry it. Ids are held as JSON text from that point on,
 * and the answer builders splice them in as they are. The builders check nothing: the id and
 * payload passed to them must already be valid JSON.
 */
#include "app/bridge/page_message.hpp"

#include <optional>
#include <regex>

#include <fmt/format.h>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace bridge {
namespace {

std::string compact(const json::JsonValue& value) {
  std::string out;
  json::Writer(out).value(value);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  json::Writer(out).string(text);
  return out;
}

// Reads the members of a message's top level from its beginning, skipping
// every value without reading it (no depth limit, no text check), up to the
// first member that is cut off or malformed: a message that does not parse
// as a whole, or one still arriving, can still be answered.
class HeadScan {
 public:
  explicit HeadScan(std::string_view text) : text_(text) {}

  CallHead head() {
    CallHead out;
    space();
    if (!take('{')) return out;
    // The id stays a raw slice until the scan stops, because a second one withdraws it:
    // {"id":1,"id":2 gives no id, while {"id":1, followed by broken text gives 1.
    std::optional<std::string_view> id;
    bool repeated = false;
    for (space(); !take('}');) {
      const std::size_t key_start = at_;
      if (!skip_text()) break;
      const std::string_view key = text_.substr(key_start, at_ - key_start);
      space();
      if (!take(':')) break;
      space();
      const std::size_t value_start = at_;
      if (!skip_value()) break;
      const std::string_view value = text_.substr(value_start, at_ - value_start);
      if (key == "\"id\"") {
        repeated = repeated || id.has_value();
        id = value;
      }
      // A "cmd" that is no text leaves the command empty, so a later one can still fill it; once a
      // text is found, later ones are ignored.
      if (key == "\"cmd\"" && !out.command) out.command = text_value(value);
      space();
      if (!take(',')) break;
      space();
    }
    if (id && !repeated) out.id = usable_id(*id);
    return out;
  }

 private:
  // Skipping a string checks neither its escapes nor its encoding, so the real parser does that
  // here. The test for a leading quote keeps arrays and objects, however deep, away from that
  // parser.
  static std::optional<std::string> text_value(std::string_view token) {
    if (!token.starts_with('"')) return std::nullopt;
    auto parsed = json::parse(token);
    if (!parsed.ok() || !parsed->is_string()) return std::nullopt;
    return std::string(parsed->as_string());
  }

  // A well-formed number as written, or a valid JSON text re-encoded.
  static std::optional<std::string> usable_id(std::string_view token) {
    static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
    // The digits are never converted, so 1e400 comes back as 1e400. A token such as 01 fails the
    // pattern, has no quote either, and so gives no id.
    if (std::regex_match(token.begin(), token.end(), number)) return std::string(token);
    std::optional<std::string> text = text_value(token);
    if (!text) return std::nullopt;
    return quoted(*text);
  }

  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
      ++at_;
  }
  bool skip_text() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\\') {
        // The escaped byte is passed over unseen, so \" does not end the text. After a backslash
        // at the very end, at_ is one past the size, which the bounds tests allow for.
        ++at_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }
  bool skip_value() {
    if (at_ >= text_.size()) return false;
    const char first = text_[at_];
    if (first == '"') return skip_text();
    if (first != '{' && first != '[') {
      while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[at_]) == std::string_view::npos) ++at_;
      // A bare value must be seen to end: its last digits may be still to come.
      return at_ < text_.size();
    }
    // A counter replaces recursion, so deep nesting uses no stack. The first byte is an opening
    // bracket, so depth is at least 1 before any closing one lowers it.
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // Texts are skipped whole so that brackets inside them do not count: ["]"] ends at its last
      // byte.
      if (c == '"') {
        if (!skip_text()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  // Only a view: the message must outlive the scan.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Result<PageCall> parse_page_call(std::string_view message, std::string* id_seen) {
  auto whole = json::parse(message);
  if (!whole.ok()) {
    if (id_seen) {
      if (auto id = read_call_head(message).id) *id_seen = std::move(*id);
    }
    return std::move(whole).error();
  }
  json::JsonValue parsed = std::move(whole).value();
  if (!parsed.is_object()) return Error("a call is a JSON object");
  const json::JsonObject& object = parsed.as_object();
  PageCall call;
  if (const auto* id = object.if_contains("id")) {
    if (!id->is_number() && !id->is_string()) return Error("a call's \"id\" is a number or a text");
    call.id = compact(*id);
    // Set before the command is checked, so {"id":9,"cmd":5} is refused under id 9.
    if (id_seen) *id_seen = call.id;
  }
  const auto* command = object.if_contains("cmd");
  if (!command || !command->is_string()) return Error("a call names its command in \"cmd\"");
  call.command = std::string(command->as_string());
  // Any type but null is passed on; the argument readers treat a value that is no object as having
  // no members.
  if (const auto* args = object.if_contains("args"); args && !args->is_null()) call.args = *args;
  return call;
}

CallHead read_call_head(std::string_view message_start) { return HeadScan(message_start).head(); }

std::string result_message(std::string_view id, std::string value_json) {
  value_json.insert(0, fmt::format("{{\"id\":{},\"ok\":true,\"value\":", id));
  value_json += '}';
  return value_json;
}

std::string failure_message(std::string_view id, std::string_view error_json) {
  return fmt::format("{{\"id\":{},\"ok\":false,\"error\":{}}}", id, error_json);
}

std::string channel_message(std::string_view id, std::uint32_t channel, std::string_view message_json) {
  return fmt::format("{{\"id\":{},\"channel\":{},\"message\":{}}}", id, channel, message_json);
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  // Unlike an id, the event name arrives as plain text and is quoted here.
  return fmt::format("{{\"event\":{},\"payload\":{}}}", quoted(event), payload_json);
}

}  // namespace bridge
