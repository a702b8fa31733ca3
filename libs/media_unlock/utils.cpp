/*
 * Supplies the probes with page fetches, status verdicts, time stamps, flags and ways to pull a
 * value out of a body. extract_json_string and quoted_value_after scan raw text and return views
 * into it, so the page must outlive the result. find_json_string and find_json_bool walk a parsed
 * document, and the string they return is a copy. Absence gives no cause: a missing key and a
 * value of another type look the same to the caller.
 */
#include "media_unlock/utils.hpp"

#include <boost/date_time/c_time.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "media_unlock/country_codes.hpp"

namespace media_unlock {
namespace {

// Needs `at` inside the text. `length` receives the byte length of the space so the caller can
// step over it; it is meaningful only when the result is true.
bool is_unicode_space(std::string_view text, std::size_t at, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[at]);
  length = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  // U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  static constexpr std::string_view kWide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                               "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  const std::string_view rest = text.substr(at);
  for (std::string_view wide : kWide) {
    if (rest.starts_with(wide)) {
      length = wide.size();
      return true;
    }
  }
  // U+2000 to U+200A share the bytes E2 80 and differ only in the third, 80 to 8A, so one range
  // test covers them.
  if (rest.size() >= 3 && rest.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(rest[2]) >= 0x80 &&
      static_cast<unsigned char>(rest[2]) <= 0x8A) {
    length = 3;
    return true;
  }
  return false;
}

// Expects letters A to Z. Each is shifted by its distance from 'A' and written as four UTF-8
// bytes: 'U' is 20 places on, giving U+1F1FA, or F0 9F 87 BA.
std::string flag_of(std::string_view alpha2) {
  std::string flag;
  for (char letter : alpha2) {
    const std::uint32_t cp = 0x1F1E6 + static_cast<std::uint32_t>(letter - 'A');
    flag += static_cast<char>(0xF0 | (cp >> 18));
    flag += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    flag += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    flag += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return flag;
}

// Only the string and bool specialisations have a body, so using find_typed with another type
// would not build.
template <class T>
std::optional<T> typed(const json::JsonValue& value);
template <>
std::optional<std::string> typed(const json::JsonValue& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string(value.get_string());
}
template <>
std::optional<bool> typed(const json::JsonValue& value) {
  if (!value.is_bool()) return std::nullopt;
  return value.get_bool();
}

template <class T>
std::optional<T> find_typed(const json::JsonValue& value, std::string_view key) {
  if (value.is_array()) {
    for (const json::JsonValue& element : value.get_array()) {
      if (auto hit = find_typed<T>(element, key)) return hit;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  const json::JsonObject& object = value.get_object();
  if (const json::JsonValue* own = object.if_contains(key)) {
    // An own member of the wrong type does not end the search. In {"region":{"region":"US"}} the
    // outer value is an object, and the walk below still finds "US" inside it.
    if (auto hit = typed<T>(*own)) return hit;
  }
  std::vector<const json::JsonObject::value_type*> members;
  members.reserve(object.size());
  for (const auto& member : object) members.push_back(&member);
  // Sorting pointers fixes the visiting order without copying members. Looking for "k" in
  // {"b":{"k":"1"},"a":{"k":"2"}} gives "2", whichever of the two comes first in the document.
  std::ranges::sort(members, [](auto* a, auto* b) { return a->key() < b->key(); });
  for (const auto* member : members) {
    if (auto hit = find_typed<T>(member->value(), key)) return hit;
  }
  return std::nullopt;
}

}  // namespace

// The status code is dropped here, so a probe that needs it has to send the request itself, as the
// TikTok and YouTube checks do.
runtime::Task<std::optional<std::string>> fetch_text(const CheckClient& client, std::string url) {
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(std::move(url)));
  if (!answer.ok()) co_return std::nullopt;
  co_return answer->text();
}

runtime::Task<std::optional<std::string>> get_trace_country(const CheckClient& client, std::string url) {
  std::optional<std::string> page = co_await fetch_text(client, std::move(url));
  if (!page) co_return std::nullopt;
  co_return trace_country(*page);
}

std::optional<std::string> trace_country(std::string_view page) {
  while (!page.empty()) {
    const auto end = page.find('\n');
    std::string_view line = page.substr(0, end);
    // A carriage return is removed only when a newline ended the line; an unterminated last line
    // keeps its own. "a=1\nloc=US\r\n" gives "US".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("loc=")) return std::string(line.substr(4));
    if (end == std::string_view::npos) break;
    page.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> status_verdict(std::uint16_t status) {
  // These two must be tested before the final return, which would call them Failed. Redirect codes
  // such as 302 do end up there.
  if (status == 403 || status == 451) return "No";
  if (status >= 200 && status <= 299) return std::nullopt;
  return "Failed";
}

std::string check_time_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm buffer{};
  // Converting into the local buffer avoids the shared static storage of std::localtime, which
  // checks on different threads could overwrite.
  const std::tm* local = boost::date_time::c_time::localtime(&now, &buffer);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

std::optional<std::string> country_flag(std::string_view code) {
  const std::string upper = ascii_upper(code);
  // The byte length chooses the table: two for alpha-2, three for alpha-3. Both paths build the
  // flag from the alpha-2 code, so a three-letter code gets the same flag as its two-letter form.
  if (upper.size() == 2) {
    if (auto country = country_by_alpha2(upper)) return flag_of(country->alpha2);
    return std::nullopt;
  }
  if (upper.size() == 3) {
    if (auto country = country_by_alpha3(upper)) return flag_of(country->alpha2);
  }
  return std::nullopt;
}

std::optional<std::string_view> extract_json_string(std::string_view page, std::string_view key) {
  // The quotes are part of the search, so "region" does not match inside "regionCode". Only the
  // first occurrence is tried, even if a later one holds a string.
  const std::string needle = fmt::format("\"{}\"", key);
  const auto found = page.find(needle);
  if (found == std::string_view::npos) return std::nullopt;
  const auto colon = page.find(':', found + needle.size());
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t at = colon + 1;
  std::size_t length = 0;
  while (at < page.size() && is_unicode_space(page, at, length)) at += length;
  // A value that does not open with a quote, such as null or a number, gives nothing.
  if (at >= page.size() || page[at] != '"') return std::nullopt;
  const auto close = page.find('"', at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return page.substr(at + 1, close - at - 1);
}

std::optional<std::string> find_json_string(const json::JsonValue& value, std::string_view key) {
  return find_typed<std::string>(value, key);
}

std::optional<bool> find_json_bool(const json::JsonValue& value, std::string_view key) {
  return find_typed<bool>(value, key);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Only the letters change, so the length and any UTF-8 multi-byte characters stay intact
  // whatever the locale.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::string_view> quoted_value_after(std::string_view text, std::string_view marker) {
  const auto found = text.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  // The value starts right after the marker, so the marker has to include the opening quote: `x="`
  // in `x="US"` gives `US`.
  const std::size_t start = found + marker.size();
  const auto close = text.find('"', start);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(start, close - start);
}

}  // namespace media_unlock
