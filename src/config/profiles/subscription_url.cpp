#include "config/profiles/subscription_url.hpp"

#include <cctype>
#include <iterator>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "utils/mask_url.hpp"

namespace prfitem {
namespace {

// application/x-www-form-urlencoded: "+" for a space, letters, digits and
// *-._ as they are, every other byte as %XX.
void append_form_encoded(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      fmt::format_to(std::back_inserter(out), "%{:02X}", byte);
    }
  }
}

// One form component: "+" is a space, percent escapes are decoded (a broken
// escape stays as written).
std::string form_decode(std::string_view text) {
  std::string plus_as_space(text);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  std::string out;
  for (std::size_t i = 0; i < plus_as_space.size(); ++i) {
    const char c = plus_as_space[i];
    if (c == '%' && i + 2 < plus_as_space.size() && std::isxdigit(static_cast<unsigned char>(plus_as_space[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(plus_as_space[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(plus_as_space.substr(i + 1, 2), nullptr, 16)));
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string form_reencode(std::string_view pairs) {
  std::string query;
  while (!pairs.empty()) {
    const std::size_t end = pairs.find('&');
    const std::string_view pair = pairs.substr(0, end);
    pairs = end == std::string_view::npos ? std::string_view() : pairs.substr(end + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    if (!query.empty()) query.push_back('&');
    append_form_encoded(query, form_decode(pair.substr(0, equals)));
    query.push_back('=');
    if (equals != std::string_view::npos) append_form_encoded(query, form_decode(pair.substr(equals + 1)));
  }
  return query;
}

}  // namespace

Result<std::string> parse_subscription_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    return Error(
        fmt::format("failed to parse subscription URL: {}, input: {}", parsed.error().message(), help::mask_url(text)));
  }
  const boost::urls::scheme scheme = parsed->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) {
    return Error(fmt::format("failed to parse subscription URL: the scheme must be http or https, input: {}",
                             help::mask_url(text)));
  }
  boost::urls::url url(*parsed);
  if (url.has_query()) return std::string(url.buffer());
  const std::string path(url.encoded_path());
  const std::size_t amp = path.find('&');
  if (amp == std::string::npos) return std::string(url.buffer());
  url.set_encoded_path(path.substr(0, amp));
  url.set_encoded_query(form_reencode(std::string_view(path).substr(amp + 1)));
  return std::string(url.buffer());
}

}  // namespace prfitem
