/*
 * Runs single GET requests on a client built for each call and turns their failures into messages
 * for the user. fetch_text moves URL credentials into a header and decodes the body whatever the
 * status, while download_bytes returns raw bytes and accepts only a 2xx status. Both send
 * transport errors through mapped, which picks the context by the phase that failed.
 */
#include "utils/network/fetch.hpp"

#include <algorithm>

#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "utils/base64.hpp"
#include "utils/network/body_text.hpp"
#include "utils/network/http_client.hpp"
#include "text/ascii.hpp"

namespace network {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

Result<std::string> basic_authorization(const boost::urls::url& url) {
  const std::string user = brookwend::lossy_utf8(url.user());
  const std::string password = brookwend::lossy_utf8(url.password());
  const std::string joined = fmt::format("{}:{}", user, password);
  std::string value =
      fmt::format("Basic {}", base64::encode({reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()}));
  if (!is_valid_header_value(value)) return invalid_header_value();
  return value;
}

// An error without a RequestPhase counts as a failed request, not as a failed body.
Error mapped(Error failure) {
  const RequestPhase* phase = failure.find<RequestPhase>();
  const bool body = phase != nullptr && *phase == RequestPhase::Body;
  return map_request_error(std::move(failure), body ? "Failed to read response body" : "Request failed");
}

}  // namespace

std::string status_text(std::uint16_t status) {
  const auto code = boost::beast::http::int_to_status(status);
  if (code == boost::beast::http::status::unknown) return fmt::format("{} <unknown status code>", status);
  const auto reason = boost::beast::http::obsolete_reason(code);
  return fmt::format("{} {}", status, std::string_view(reason.data(), reason.size()));
}

// The transfer code's name is appended because is_legacy_tls_error searches this text.
std::string diagnostic_text(const Error& error) {
  std::string text = error.chain();
  if (const auto* transfer = error.find<TransferFailure>()) {
    text += fmt::format(" (transfer code {}: {})", transfer->code, transfer->name);
  }
  return text;
}

bool is_legacy_tls_error(const Error& error) {
  // Two spellings are searched in lower case, so "ProtocolVersion" and "protocol version" both
  // match.
  const std::string text = text::lower_ascii(diagnostic_text(error));
  return text.find("protocolversion") != std::string::npos || text.find("protocol version") != std::string::npos;
}

Error map_request_error(Error failure, std::string context) {
  // Decided before the context is added, so the caller's own words cannot cause a match. The
  // legacy text goes on last and becomes the outermost message.
  const bool legacy = is_legacy_tls_error(failure);
  failure.context(std::move(context));
  if (legacy) failure.context(std::string(kLegacyTlsText));
  return failure;
}

runtime::Task<Result<FetchedText>> fetch_text(std::string url, FetchOptions options, UseBuiltinRoots roots) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) co_return Error(parsed.error().message());
  // parse_uri only gives a view into the string; this copy owns its text and can be edited.
  boost::urls::url target(*parsed);
  Headers headers;
  if (!target.user().empty()) {
    QN_CO_TRY(std::string authorization, basic_authorization(target));
    headers.emplace_back("Authorization", std::move(authorization));
  }
  // Must follow the reading of the credentials above, and keeps them out of the request URL and of
  // errors that quote it.
  target.remove_userinfo();
  QN_CO_TRY(HttpClient client, co_await build_client(options, roots));
  auto reply = co_await client.get(std::string(target.buffer()), std::move(headers), kTextBodyLimit);
  if (!reply.ok()) co_return mapped(std::move(reply).error());
  FetchedText fetched;
  fetched.status = reply->status;
  // Decoded before the headers are moved out below, because the content type is a view into them.
  fetched.text = decode_body(reply->body, reply->headers.get("content-type"));
  fetched.headers = std::move(reply->headers);
  co_return fetched;
}

runtime::Task<Result<std::string>> download_bytes(std::string url, std::optional<std::uint64_t> timeout_seconds,
                                                  std::uint64_t max_bytes, UseBuiltinRoots roots, ProxyRoute route,
                                                  bool https_only) {
  FetchOptions options;
  options.timeout_seconds = timeout_seconds;
  options.route = route;
  options.https_only = https_only;
  QN_CO_TRY(HttpClient client, co_await build_client(options, roots));
  // Skip ends the transfer at a failed status, so a large error page is reported by its status and
  // not as an exceeded limit.
  auto reply = co_await client.get(std::move(url), {}, static_cast<std::size_t>(max_bytes), FailedStatusBody::Skip);
  if (!reply.ok()) {
    Error failure = std::move(reply).error();
    // Replaces the whole error chain with one message naming the limit.
    if (failure.is<BodyLimitExceeded>()) co_return Error(fmt::format("response exceeded the {} byte limit", max_bytes));
    co_return mapped(std::move(failure));
  }
  if (reply->status < 200 || reply->status >= 300) {
    co_return Error(fmt::format("request failed with status {}", status_text(reply->status)));
  }
  co_return std::move(reply->body);
}

}  // namespace network
