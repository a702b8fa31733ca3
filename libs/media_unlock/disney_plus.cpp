/*
 * Walks a chain of requests in which each step needs the one before: registering a device yields
 * an assertion, the assertion is exchanged for a refresh token, and the token opens a GraphQL
 * session whose answer names the country. A separate request, made before the session, tells
 * whether the public site redirects to an unavailable page. Failures early in the chain end the
 * check with their own status text. Once the session request has been answered, an unusable reply
 * falls back to the region named on the main page.
 */
#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include "media_unlock/answer_records.hpp"
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::disney_plus {
namespace {

constexpr std::string_view kRefreshQuery =
    "mutation refreshToken($input: RefreshTokenInput!) { refreshToken(refreshToken: $input) { activeSession { "
    "sessionId } } }";

UnlockItem result(std::string_view status, std::optional<std::string> region = std::nullopt) {
  return UnlockItem::make("Disney+", status, std::move(region));
}

// Every step of the chain sends the same client token as bearer; the values gained on the way
// travel in the bodies.
CheckRequest post(std::string url, const ServiceHosts& hosts, std::string_view content_type, std::string body) {
  CheckRequest request{"POST", std::move(url), {}, std::move(body), {}, true};
  request.headers.emplace_back("authorization", fmt::format("Bearer {}", hosts.disney_client_token));
  request.headers.emplace_back("Content-Type", std::string(content_type));
  return request;
}

// Encodes for application/x-www-form-urlencoded: "a b:c" becomes "a+b%3Ac". Bytes are taken as
// unsigned char, which std::isalnum requires and which keeps each escape at two digits, so the
// UTF-8 bytes of "é" give "%C3%A9".
std::string form_escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string token_form(std::string_view assertion) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
      {"latitude", "0"},
      {"longitude", "0"},
      {"platform", "browser"},
      {"subject_token", assertion},
      {"subject_token_type", "urn:bamtech:params:oauth:token-type:device"},
  };
  std::string form;
  for (const auto& [key, value] : pairs) {
    // The form is empty only before the first pair, so separators fall between pairs and not in
    // front.
    if (!form.empty()) form += '&';
    form += form_escape(key) + "=" + form_escape(value);
  }
  return form;
}

// Yields {"query":...,"variables":{"input":{"refreshToken":...}}}; the serializer escapes the
// token, so it may contain quotes.
std::string refresh_body(std::string_view refresh_token) {
  json::JsonObject input{{"refreshToken", refresh_token}};
  json::JsonObject variables{{"input", std::move(input)}};
  json::JsonObject body{{"query", kRefreshQuery}, {"variables", std::move(variables)}};
  return boost::json::serialize(body);
}

// The region a page names in its raw text, or the default handed over.
runtime::Task<UnlockItem> region_from_main_page(const CheckClient& client, UnlockItem fallback) {
  const ServiceHosts& hosts = client.hosts();
  std::optional<std::string> page = co_await fetch_text(client, hosts.url(hosts.disney_www, "/"));
  std::optional<std::string_view> region = page ? extract_json_string(*page, "region") : std::nullopt;
  // A region found on the page replaces the fallback with "Yes", even where the fallback was "No"
  // or a failure.
  if (!region) co_return fallback;
  co_return result("Yes", format_region(*region) + " (from main page)");
}

// Judges by the address left after redirects, so the request must follow them. A request that
// fails counts as unavailable.
runtime::Task<bool> unavailable_here(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(hosts.url(hosts.disney_short_web, "")));
  if (!answer.ok()) co_return true;
  co_return answer->final_url.find("preview") != std::string::npos ||
      answer->final_url.find("unavailable") != std::string::npos;
}

// The order of the checks decides the result. A body that is not JSON, or one without a country,
// goes to the main page. "JP" is "Yes" before anything else is looked at, even when unavailable is
// true. For other countries unavailable gives "No", and only then does inSupportedLocation count:
// for "US", true gives "Yes" and false gives "Soon". body is a reference, which holds because the
// caller awaits this task while its text is alive.
runtime::Task<UnlockItem> read_session(const CheckClient& client, const std::string& body, bool unavailable) {
  Result<json::JsonValue> document = json::parse(body);
  if (!document.ok()) co_return co_await region_from_main_page(client, result("Failed (Invalid GraphQL Response)"));
  std::optional<std::string> country = find_json_string(*document, "countryCode");
  if (!country) co_return co_await region_from_main_page(client, result("No"));
  if (*country == "JP") co_return UnlockItem::with_region_code("Disney+", "Yes", *country);
  if (unavailable) co_return result("No");
  std::optional<bool> supported = find_json_bool(*document, "inSupportedLocation");
  // Without the flag neither "Yes" nor "Soon" can be told, so the status names the country
  // instead.
  if (!supported) {
    co_return UnlockItem::with_status_text("Disney+", fmt::format("Failed (Unknown region status for {})", *country),
                                           std::nullopt);
  }
  if (*supported) co_return UnlockItem::with_region_code("Disney+", "Yes", *country);
  co_return result("Soon", fmt::format("{}（即将上线）", format_region(*country)));
}

}  // namespace

runtime::Task<UnlockItem> check_disney_plus(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  const std::string device_body =
      R"({"deviceFamily":"browser","applicationRuntime":"chrome","deviceProfile":"windows","attributes":{}})";
  Result<CheckResponse> device = co_await client.send(
      post(hosts.url(hosts.disney_device_api, "/devices"), hosts, "application/json", device_body));
  if (!device.ok()) co_return result("Failed (Network Connection)");
  if (device->status == 403) co_return result("No (IP Banned By Disney+)");
  // An unreadable body is turned into a failed decode, so the single check below covers both
  // cases.
  Result<DeviceResponse> registered =
      device->body.ok() ? json::from_text<DeviceResponse>(*device->body) : Result<DeviceResponse>(device->body.error());
  if (!registered.ok()) co_return result("Failed (Cannot extract assertion)");

  Result<CheckResponse> token =
      co_await client.send(post(hosts.url(hosts.disney_device_api, "/token"), hosts,
                                "application/x-www-form-urlencoded", token_form(registered->assertion)));
  if (!token.ok()) co_return result("Failed (Network Connection)");
  std::optional<std::string> token_text = token->text();
  if (!token_text) co_return result("Failed (Cannot read token response)");
  // Tested before the JSON is decoded; otherwise a refusal page would be reported as a missing
  // refresh token.
  if (token->status == 403 || token_text->find("forbidden-location") != std::string::npos ||
      token_text->find("403 ERROR") != std::string::npos) {
    co_return result("No (IP Banned By Disney+)");
  }
  Result<TokenResponse> refresh = json::from_text<TokenResponse>(*token_text);
  if (!refresh.ok()) {
    co_return UnlockItem::with_status_text(
        "Disney+", fmt::format("Failed (Cannot extract refresh token: {})", token->status), std::nullopt);
  }

  const bool unavailable = co_await unavailable_here(client);

  Result<CheckResponse> session =
      co_await client.send(post(hosts.url(hosts.disney_device_api, "/graph/v1/device/graphql"), hosts,
                                "application/json", refresh_body(refresh->refresh_token)));
  if (!session.ok()) co_return result("Failed (Network Connection)");
  // An unreadable body becomes empty text and so takes the same fallback as a status outside 200
  // to 299.
  const std::string session_text = session->text().value_or("");
  if (session->status < 200 || session->status > 299 || session_text.empty()) {
    UnlockItem fallback =
        UnlockItem::with_status_text("Disney+", fmt::format("Failed (GraphQL: {})", session->status), std::nullopt);
    co_return co_await region_from_main_page(client, std::move(fallback));
  }
  co_return co_await read_session(client, session_text, unavailable);
}

}  // namespace media_unlock::disney_plus
