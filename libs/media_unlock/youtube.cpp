/*
 * Judges YouTube Premium from a single page. check_youtube_premium sends one request and passes
 * the same text to youtube_status and youtube_country. These do not depend on each other, so a
 * region can appear beside any status, even Failed. A failed send or a body without text ends
 * early with Failed and no region.
 */
#include "media_unlock/classifiers.hpp"
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::youtube {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  // Some other character exists by now, so the backward search cannot miss. For " US\n" it runs
  // from 1 to 2, a length of 2.
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

bool contains(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

}  // namespace

std::string_view youtube_status(std::uint16_t status, std::string_view page) {
  const std::string lower = ascii_lower(page);
  // Refusals come first because such a page also contains "youtube premium", which would count as
  // Yes further down. They also outrank the status code: a 403 page with one of these phrases is
  // No, without one it is Failed.
  if (contains(lower, "youtube premium is not available in your country") ||
      contains(lower, "premium is not available in your country") ||
      contains(lower, "premium is not available in your region")) {
    return "No";
  }
  if (status < 200 || status > 299) return "Failed";
  if (contains(lower, "youtube premium") || contains(lower, "ad-free") ||
      contains(lower, "\"browseid\":\"spunlimited\"")) {
    return "Yes";
  }
  return "Failed";
}

std::optional<std::string> youtube_country(std::string_view page) {
  // The order of the keys decides, not their place in the page: a "GL" string wins over an earlier
  // "countryCode".
  for (std::string_view key : {"GL", "countryCode", "country_code"}) {
    if (auto value = extract_json_string(page, key)) return ascii_upper(*value);
  }
  std::string_view attribute = "id=\"country-code\"";
  auto at = page.find(attribute);
  if (at == std::string_view::npos) {
    attribute = "id='country-code'";
    at = page.find(attribute);
  }
  if (at == std::string_view::npos) return std::nullopt;
  // Searching on from the attribute skips any others in the tag, so `<b id="country-code"
  // class="c"> us </b>` gives "US".
  const auto open = page.find('>', at + attribute.size());
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = page.find('<', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view code = trim(page.substr(open + 1, close - open - 1));
  if (code.empty()) return std::nullopt;
  return ascii_upper(code);
}

runtime::Task<UnlockItem> check_youtube_premium(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> answer =
      co_await client.send(CheckRequest::get(hosts.url(hosts.youtube_www, "/premium?hl=en")));
  if (!answer.ok()) co_return UnlockItem::make("YouTube Premium", "Failed", std::nullopt);
  std::optional<std::string> page = answer->text();
  if (!page) co_return UnlockItem::make("YouTube Premium", "Failed", std::nullopt);
  std::optional<std::string> region;
  if (auto code = youtube_country(*page)) region = format_region(*code);
  co_return UnlockItem::make("YouTube Premium", youtube_status(answer->status, *page), std::move(region));
}

}  // namespace media_unlock::youtube
