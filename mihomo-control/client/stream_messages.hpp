#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "mihomo-control/client/settings.hpp"

namespace mihomo {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The URL of a core stream. Over the pipe "ws://localhost/{path}" and the
// pairs as "?k=v&k=v"; over TCP "ws://{host}:{port}/{path}?token={secret}"
// and the pairs as "&k=v". The secret is percent-encoded like a path name;
// keys and values go in as they stand. The URL holds the secret: never log it.
Result<std::string> build_ws_url(const MihomoClientState& state, std::string_view path, const QueryPairs& query);

// A message body for the front end: the text itself when it is exactly one
// JSON value (white space around it allowed), else the text as a JSON string.
std::string to_json_text(std::string_view text);

// {"count":N} for a /connections message: N elements in "connections" (0
// for null or none); a message of another shape goes through to_json_text.
std::string count_connections_text(std::string_view text);

// One item read from a stream.
struct WsItem {
  enum class Kind { Text, Other, Close, Error };
  Kind kind = Kind::Other;
  std::string text;  // the message, or the read failure's text
};

// What a reader makes of an item: an optional body and whether to stop.
struct ConvertedItem {
  std::optional<std::string> body;
  bool stop = false;
};

using TextConversion = std::string (*)(std::string_view);

ConvertedItem convert_ws_item(const WsItem& item, TextConversion conversion);

}  // namespace mihomo
