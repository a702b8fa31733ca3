/*
 * Fetches the front page once and searches its text, first for a restriction marker and then for
 * the quoted territory that becomes the region, with a separate failure text for each step that
 * can go wrong.
 */
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::prime_video {
namespace {

constexpr std::string_view kRestricted = "isServiceRestricted";
constexpr std::string_view kTerritory = "\"currentTerritory\":\"";

UnlockItem result(std::string_view status) { return UnlockItem::make("Prime Video", status, std::nullopt); }

}  // namespace

runtime::Task<UnlockItem> check_prime_video(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(hosts.url(hosts.prime_video_web, "")));
  if (!answer.ok()) co_return result("Failed (Network Connection)");
  std::optional<std::string> page = answer->text();
  if (!page) co_return result("Failed (Cannot Read Response)");
  // Tested before the territory, so a page that holds both gives "No" rather than "Yes" with a
  // region.
  if (page->find(kRestricted) != std::string::npos) co_return result("No (Service Not Available)");
  std::optional<std::string_view> territory = quoted_value_after(*page, kTerritory);
  if (!territory) co_return result("Failed (PAGE ERROR)");
  co_return UnlockItem::with_region_code("Prime Video", "Yes", *territory);
}

}  // namespace media_unlock::prime_video
