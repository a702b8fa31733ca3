#include "utils/url_bytes.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace help {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

}  // namespace

std::optional<std::string> parse_url_bytes(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(trim(text));
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  url.normalize_scheme();
  if (url.scheme_id() != boost::urls::scheme::http && url.scheme_id() != boost::urls::scheme::https) {
    return std::nullopt;
  }
  if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
  url.normalize_authority();
  std::string out = std::string(url.scheme()) + "://" + std::string(url.encoded_authority());
  out += url.encoded_path().empty() ? std::string_view("/") : std::string_view(url.encoded_path());
  if (url.has_query()) out += "?" + std::string(url.encoded_query());
  if (url.has_fragment()) out += "#" + std::string(url.encoded_fragment());
  return out;
}

}  // namespace help
