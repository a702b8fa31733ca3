#include "json/decode.hpp"

namespace json {

Result<JsonValue> parse(std::string_view text) { return from_text<JsonValue>(text); }

}  // namespace json
