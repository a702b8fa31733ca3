/*
 * Turns a settings snapshot, a method name and a path into a request that callers can adjust
 * before sending. build_request fills in the address, headers, target and time-out; the chained
 * setters then change that one request and leave the snapshot alone. Query pairs are held apart
 * until url() or take() appends them in encoded form.
 */
#include "mihomo-control/client/request.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "brookwend/filter.hpp"
#include "json/writer.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/encoding.hpp"
#include "mihomo-control/client/error.hpp"

namespace mihomo {
namespace {

constexpr std::string_view kLogModule = "mihomo_control::mihomo";
namespace http = boost::beast::http;

// Matching is case-sensitive: "get" yields nullopt, which build_request reports as
// MethodNotSupported.
std::optional<http::verb> supported_method(std::string_view method) {
  if (method == "GET") return http::verb::get;
  if (method == "POST") return http::verb::post;
  if (method == "PUT") return http::verb::put;
  if (method == "DELETE") return http::verb::delete_;
  if (method == "PATCH") return http::verb::patch;
  return std::nullopt;
}

}  // namespace

MihomoRequest::MihomoRequest(std::shared_ptr<const HttpClient> client, std::string url, HttpRequest request)
    : client_(std::move(client)), url_(std::move(url)), request_(std::move(request)) {}

MihomoRequest& MihomoRequest::query(std::string key, std::string value) {
  query_.emplace_back(std::move(key), std::move(value));
  return *this;
}

MihomoRequest& MihomoRequest::json_body(const json::JsonValue& body) {
  request_.body = json::to_text(body);
  return *this;
}

MihomoRequest& MihomoRequest::timeout(std::chrono::nanoseconds limit) {
  // Replaces the time-out copied from the settings, for this request only.
  request_.timeout = limit;
  return *this;
}

std::string MihomoRequest::url() const {
  if (query_.empty()) return url_;
  return url_ + "?" + form_encode(query_);
}

HttpRequest MihomoRequest::take() && {
  // With target "/rules" and the pair a, 1 the result is "/rules?a=1". The pairs stay in query_
  // and request_ is moved out, so call this once, last.
  if (!query_.empty()) request_.target += "?" + form_encode(query_);
  return std::move(request_);
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    // Through unsigned char, a UTF-8 byte such as 0xC3 compares as 195 and is rejected. Carriage
    // return and line feed fail too, so a value cannot break out of its header line.
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c < 0x7f);
  });
}

Result<MihomoRequest> build_request(const MihomoClientState& state, std::string_view method, std::string_view path) {
  const MihomoConfig& config = state.config;
  // Both the URL and the target add their own slash, so "/version" becomes "version" here and
  // "/version" again in the target, never "//version".
  std::string stripped(strip_leading_slashes(path));
  HttpRequest request;
  std::string url;
  if (config.protocol == Protocol::LocalSocket) {
    url = fmt::format("http://localhost/{}", stripped);
  } else {
    // Only TCP needs a host; a missing port falls back to the default instead of failing.
    if (!config.external_host) return mihomo_error(MihomoErrorKind::MissingPathParameter, "external_host");
    request.host = *config.external_host;
    request.port = config.external_port.value_or(kDefaultExternalPort);
    url = fmt::format("http://{}:{}/{}", request.host, request.port, stripped);
  }
  // The same on both transports, even when the URL names another host.
  request.headers.emplace_back("Host", "localhost");
  request.headers.emplace_back("Content-Type", "application/json");
  // A secret that is present but empty still produces the header, with nothing after "Bearer ".
  if (config.protocol == Protocol::Http && config.secret) {
    std::string bearer = "Bearer " + *config.secret;
    if (!is_valid_header_value(bearer)) return mihomo_error(MihomoErrorKind::InvalidHeaderValue);
    request.headers.emplace_back("Authorization", std::move(bearer));
  }
  auto verb = supported_method(method);
  if (!verb) {
    QN_LOG_TARGET(logging::Level::Error, brookwend::filter::kCoreControlTarget, "method not supported: {}", method);
    return mihomo_error(MihomoErrorKind::MethodNotSupported, std::string(method));
  }
  request.method = *verb;
  request.target = "/" + stripped;
  request.timeout = config.timeout;
  return MihomoRequest(state.client, std::move(url), std::move(request));
}

}  // namespace mihomo
