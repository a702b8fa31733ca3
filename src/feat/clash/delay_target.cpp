/*
 * Parses the URL of a delay test and rebuilds it in a normalised form. delay_target checks the
 * host, then settles the port, and passes both to serialize so that the fields and the text agree.
 * The http, https, ws and wss schemes need a non-empty host and get "/" for an empty path.
 */
#include "feat/clash/delay_target.hpp"

#include <charconv>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "text/ascii.hpp"

namespace clash {
namespace {

namespace urls = boost::urls;

bool is_special(urls::scheme id) {
  return id == urls::scheme::http || id == urls::scheme::https || id == urls::scheme::ws || id == urls::scheme::wss;
}

// A colon with nothing after it counts as no port. The digits must be used up completely, and the
// range is checked before narrowing: 65536 fails here instead of wrapping to 0.
Result<std::uint16_t> explicit_port(const urls::url_view& url, std::uint16_t fallback) {
  if (!url.has_port() || url.port().empty()) return fallback;
  const std::string_view digits = url.port();
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
    return Error("invalid port number");
  }
  return static_cast<std::uint16_t>(value);
}

std::uint16_t scheme_port(urls::scheme id) { return id == urls::scheme::https || id == urls::scheme::wss ? 443 : 80; }

std::string serialize(const urls::url_view& url, const std::string& scheme, const std::string& host, std::uint16_t port,
                      bool special) {
  std::string text = scheme + "://";
  if (url.has_userinfo()) {
    text.append(url.encoded_userinfo());
    text.push_back('@');
  }
  text.append(host);
  if (url.has_port() && !url.port().empty() && !(special && port == scheme_port(url.scheme_id()))) {
    text.push_back(':');
    text.append(std::to_string(port));
  }
  std::string_view path = url.encoded_path();
  text.append(path.empty() && special ? std::string_view("/") : path);
  if (url.has_query()) {
    text.push_back('?');
    text.append(url.encoded_query());
  }
  return text;
}

}  // namespace

Result<DelayTarget> delay_target(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed) return Error(parsed.error().message());
  // This is a view into `text`, which must stay alive until the function ends; the returned target
  // holds strings of its own.
  const urls::url_view& url = *parsed;
  const bool special = is_special(url.scheme_id());
  if (!url.has_authority() || (special && url.encoded_host().empty())) return Error("Invalid URL: no host");

  DelayTarget target;
  target.https = url.scheme_id() == urls::scheme::https;
  target.host = text::lower_ascii(url.encoded_host());
  QN_TRY(target.port, explicit_port(url, target.https ? 443 : 80));
  target.serialized = serialize(url, text::lower_ascii(url.scheme()), target.host, target.port, special);
  return target;
}

}  // namespace clash
