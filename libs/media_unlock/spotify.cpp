/*
 * Sends one request to the country selector, takes the status from the response code and page
 * text, and takes the region from the final address or, failing that, from the page.
 */
#include <boost/url/parse.hpp>

#include "media_unlock/classifiers.hpp"
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::spotify {

std::string_view spotify_status(std::uint16_t status, std::string_view page) {
  if (auto verdict = status_verdict(status)) return *verdict;
  // The text counts only when the code gives no verdict; lowering the page first lets the phrase
  // match in any letter case.
  return ascii_lower(page).find("not available in your country") != std::string::npos ? "No" : "Yes";
}

std::optional<std::string> spotify_region_from_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || !parsed->is_path_absolute()) return std::nullopt;
  std::string_view path = parsed->encoded_path();
  // Valid because the path was just found to be absolute, so it has at least the leading slash.
  path.remove_prefix(1);
  const std::string_view first = path.substr(0, path.find('/'));
  // The request itself goes to "/api/...", so a final address still there names no region.
  if (first.empty() || first == "api") return std::nullopt;
  // A path of "/sg-en/premium" gives "sg-en", which is cut to "sg" and raised to "SG".
  return format_region(ascii_upper(first.substr(0, first.find('-'))));
}

std::optional<std::string> spotify_region_from_page(std::string_view page) {
  std::optional<std::string_view> code = quoted_value_after(page, "\"countryCode\":\"");
  if (!code || code->empty()) return std::nullopt;
  return format_region(ascii_upper(*code));
}

runtime::Task<UnlockItem> check_spotify(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> answer = co_await client.send(
      CheckRequest::get(hosts.url(hosts.spotify_www, "/api/content/v1/country-selector?platform=web&format=json")));
  if (!answer.ok()) co_return UnlockItem::make("Spotify", "Failed", std::nullopt);
  const std::string page = answer->text().value_or("");
  std::optional<std::string> region = spotify_region_from_url(answer->final_url);
  if (!region) region = spotify_region_from_page(page);
  co_return UnlockItem::make("Spotify", spotify_status(answer->status, page), std::move(region));
}

}  // namespace media_unlock::spotify
