#include "config/profiles/remote_response.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <boost/url/parse.hpp>

#include "brookwend/text.hpp"
#include "utils/url_bytes.hpp"
#include "yaml/reader.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"

namespace prfitem {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUsageHeader = "subscription-userinfo";

bool is_visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool is_blank(std::string_view text) { return brookwend::trim_unicode_space(text).empty(); }

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::optional<std::string_view> first_value(const ResponseHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (text::lower_ascii(key) == name) return std::string_view(value);
  }
  return std::nullopt;
}

// Digits with one optional leading plus sign, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A zero or positive finite decimal below 2^64, its fraction dropped.
std::optional<std::uint64_t> parse_fractional(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  if (value >= 18446744073709551616.0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t usage_figure(std::string_view value, std::string_view key, bool fractional) {
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t end = std::min(value.find(';', start), value.size());
    const std::string_view part = brookwend::trim_unicode_space(value.substr(start, end - start));
    start = end + 1;
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos || part.substr(0, equals) != key) continue;
    const std::string_view number = part.substr(equals + 1);
    auto parsed = parse_unsigned(number);
    if (!parsed && fractional) parsed = parse_fractional(number);
    if (parsed) return *parsed;
  }
  return 0;
}

bool is_usage_header(std::string_view name) {
  const std::string lower = text::lower_ascii(name);
  if (!lower.ends_with(kUsageHeader)) return false;
  return lower.size() == kUsageHeader.size() || lower[lower.size() - kUsageHeader.size() - 1] == '-';
}

std::optional<PrfExtra> usage_of(const ResponseHeaders& headers) {
  auto found = std::ranges::find_if(headers, [](const auto& header) { return is_usage_header(header.first); });
  if (found == headers.end()) return std::nullopt;
  const std::string_view value = is_visible_ascii(found->second) ? std::string_view(found->second) : "";
  return PrfExtra{usage_figure(value, "upload", true), usage_figure(value, "download", true),
                  usage_figure(value, "total", false), usage_figure(value, "expire", false)};
}

std::optional<std::uint64_t> update_interval_of(const ResponseHeaders& headers) {
  auto value = first_value(headers, "profile-update-interval");
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  auto hours = parse_unsigned(*value);
  if (!hours || *hours > std::numeric_limits<std::uint64_t>::max() / 60) return std::nullopt;
  return *hours * 60;
}

// Parts separated by semicolons outside double quotes; a backslash inside
// quotes makes the next byte ordinary.
std::vector<std::string_view> disposition_parts(std::string_view value) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (quoted && value[i] == '\\') {
      ++i;
    } else if (value[i] == '"') {
      quoted = !quoted;
    } else if (value[i] == ';' && !quoted) {
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(value.substr(start));
  return parts;
}

std::optional<std::string> extended_file_name(std::string_view value) {
  std::size_t first = value.find('\'');
  std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
  const std::string_view encoded = second == std::string_view::npos ? value : value.substr(second + 1);
  std::string decoded = text::percent_decode(encoded);
  if (!brookwend::is_valid_utf8(decoded) || is_blank(decoded)) return std::nullopt;
  return decoded;
}

std::string unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    out += inner[i];
  }
  return out;
}

std::optional<std::string> disposition_file_name(std::string_view value) {
  std::optional<std::string> candidate;
  for (std::string_view part : disposition_parts(value)) {
    const std::size_t equals = part.find('=');
    if (!brookwend::is_valid_utf8(part) || equals == std::string_view::npos) continue;
    const std::string name = text::lower_ascii(trim_ascii(part.substr(0, equals)));
    const std::string_view text = trim_ascii(part.substr(equals + 1));
    if (name == "filename*") {
      if (auto extended = extended_file_name(text)) return extended;
    } else if (name == "filename") {
      std::string plain = unquoted(text);
      if (!is_blank(plain)) candidate = std::move(plain);
    }
  }
  return candidate;
}

std::optional<std::string> url_file_name(std::string_view request_url) {
  auto url = boost::urls::parse_uri_reference(request_url);
  if (!url) return std::nullopt;
  const std::string_view path = url->encoded_path();
  const std::string name = brookwend::lossy_utf8(text::percent_decode(path.substr(path.rfind('/') + 1)));
  if (is_blank(name)) return std::nullopt;
  return name;
}

Result<std::string_view> profile_text(std::string_view body) {
  while (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  auto document = yaml::parse(body);
  if (!document.ok() || !document->is_mapping()) {
    return Error(std::string(remote_profile_error_text(RemoteProfileError::InvalidYaml)))
        .with(RemoteProfileError::InvalidYaml);
  }
  const yaml::Mapping& mapping = document->as_mapping();
  if (mapping.find("proxies") == nullptr && mapping.find("proxy-providers") == nullptr) {
    return Error(std::string(remote_profile_error_text(RemoteProfileError::MissingProxies)))
        .with(RemoteProfileError::MissingProxies);
  }
  return body;
}

}  // namespace

std::string_view remote_profile_error_text(RemoteProfileError error) {
  switch (error) {
    case RemoteProfileError::InvalidYaml:
      return "the remote profile data is invalid yaml";
    case RemoteProfileError::MissingProxies:
      return "profile does not contain `proxies` or `proxy-providers`";
  }
  return "";
}

Result<RemoteProfileMeta> parse_remote_response(std::string_view request_url, const ResponseHeaders& headers,
                                                std::string_view body) {
  QN_TRY(std::string_view text, profile_text(body));
  RemoteProfileMeta meta;
  meta.text = text;
  meta.extra = usage_of(headers);
  meta.update_interval = update_interval_of(headers);
  if (auto page = first_value(headers, "profile-web-page-url"); page && is_visible_ascii(*page)) {
    meta.home = help::parse_url_bytes(*page);
  }
  if (auto disposition = first_value(headers, "content-disposition"))
    meta.file_name = disposition_file_name(*disposition);
  if (!meta.file_name) meta.file_name = url_file_name(request_url);
  return meta;
}

}  // namespace prfitem
