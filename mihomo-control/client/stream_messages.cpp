#include "mihomo-control/client/stream_messages.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/format.h>

#include "brookwend/filter.hpp"
#include "json/writer.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/encoding.hpp"
#include "mihomo-control/client/error.hpp"

namespace mihomo {
namespace {

constexpr std::string_view kLogModule = "mihomo_control::mihomo";
namespace bj = boost::json;

// Parses without building anything; counts the elements of a top-level
// "connections" list on the way. `form` follows the record's two readable
// shapes: an object with the member, or an array holding its value.
struct ScanHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  enum class Top { Unknown, Object, Array, Scalar };
  Top top = Top::Unknown;
  int depth = 0;
  std::string key;
  bool at_connections = false;  // the next value at depth 1 is the list's
  bool seen_connections = false;
  bool counting = false;  // inside the list
  int list_depth = 0;
  std::size_t count = 0;
  std::size_t top_elements = 0;
  bool shape_ok = true;

  // A value starts at the current depth (before a container's begin).
  void value_start() {
    if (depth == 0 && top == Top::Unknown) top = Top::Scalar;
    if (counting && depth == list_depth) ++count;
    if (top == Top::Array && depth == 1) ++top_elements;
  }
  // A scalar at the place of the list's value: null is fine, others are not.
  void scalar_at_list(bool is_null) {
    if (!is_list_place()) return;
    if (!is_null) shape_ok = false;
    consume_place();
  }
  bool is_list_place() const {
    return (top == Top::Object && depth == 1 && at_connections) || (top == Top::Array && depth == 1);
  }
  void consume_place() {
    at_connections = false;
    seen_connections = true;
  }
  void scalar(bool is_null = false) {
    value_start();
    scalar_at_list(is_null);
  }
  void container_begin(bool is_array) {
    if (depth == 0)
      top = is_array ? Top::Array : Top::Object;
    else
      value_start();
    if (depth >= 1 && is_list_place()) {
      if (!is_array)
        shape_ok = false;
      else {
        counting = true;
        list_depth = depth + 1;
      }
      consume_place();
    }
    ++depth;
  }
  void container_end() {
    --depth;
    if (counting && depth + 1 == list_depth) counting = false;
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) {
    container_begin(true);
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    container_end();
    return true;
  }
  bool on_object_begin(bj::error_code&) {
    container_begin(false);
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    container_end();
    return true;
  }
  bool on_string_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string(bj::string_view, std::size_t, bj::error_code&) {
    scalar();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    if (depth == 1) key.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    if (depth != 1) return true;
    key.append(s.data(), s.size());
    if (key == "connections") {
      if (seen_connections) shape_ok = false;  // a repeated member
      at_connections = true;
    }
    key.clear();
    return true;
  }
  bool on_number_part(bj::string_view, bj::error_code&) { return true; }
  bool on_int64(std::int64_t, bj::string_view, bj::error_code&) {
    scalar();
    return true;
  }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code&) {
    scalar();
    return true;
  }
  bool on_double(double, bj::string_view, bj::error_code&) {
    scalar();
    return true;
  }
  bool on_bool(bool, bj::error_code&) {
    scalar();
    return true;
  }
  bool on_null(bj::error_code&) {
    scalar(true);
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

// Runs the scan over the whole text; false when it is not one JSON value.
bool scan(std::string_view text, ScanHandler& handler) {
  bj::basic_parser<ScanHandler> parser(bj::parse_options{}, std::move(handler));
  bj::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  handler = std::move(parser.handler());
  if (ec) return false;
  // Only white space may follow the value.
  for (std::size_t i = used; i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return parser.done();
}

std::string quoted(std::string_view text) {
  std::string out;
  json::Writer writer(out);
  writer.string(text);
  return out;
}

}  // namespace

Result<std::string> build_ws_url(const MihomoClientState& state, std::string_view path, const QueryPairs& query) {
  const MihomoConfig& config = state.config;
  std::string stripped(strip_leading_slashes(path));
  std::string url;
  bool first = true;
  if (config.protocol == Protocol::LocalSocket) {
    url = fmt::format("ws://localhost/{}", stripped);
  } else {
    if (!config.external_host) return mihomo_error(MihomoErrorKind::MissingPathParameter, "external_host");
    url = fmt::format("ws://{}:{}/{}?token={}", *config.external_host,
                      config.external_port.value_or(kDefaultExternalPort), stripped,
                      encode_path_name(config.secret.value_or("")));
    first = false;
  }
  for (const auto& [key, value] : query) {
    url += first ? '?' : '&';
    url += key;
    url += '=';
    url += value;
    first = false;
  }
  return url;
}

std::string to_json_text(std::string_view text) {
  ScanHandler handler;
  if (scan(text, handler)) return std::string(text);
  return quoted(text);
}

std::string count_connections_text(std::string_view text) {
  ScanHandler handler;
  bool ok = scan(text, handler) && handler.shape_ok;
  if (ok && handler.top == ScanHandler::Top::Array && handler.top_elements != 1) ok = false;
  if (ok && handler.top == ScanHandler::Top::Scalar) ok = false;
  if (!ok) return to_json_text(text);
  return fmt::format("{{\"count\":{}}}", handler.count);
}

ConvertedItem convert_ws_item(const WsItem& item, TextConversion conversion) {
  switch (item.kind) {
    case WsItem::Kind::Text:
      return {conversion(item.text), false};
    case WsItem::Kind::Other:
      return {std::nullopt, false};
    case WsItem::Kind::Close:
      return {std::nullopt, true};
    case WsItem::Kind::Error:
      QN_LOG_TARGET(logging::Level::Warn, brookwend::filter::kCoreControlTarget, "websocket error: {}", item.text);
      return {to_json_text(mihomo_error(MihomoErrorKind::Websocket, item.text).message()), true};
  }
  return {};
}

}  // namespace mihomo
