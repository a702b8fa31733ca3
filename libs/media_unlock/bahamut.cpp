/*
 * Judges an anime site with up to three requests sent one after another: a device id, a token for
 * that id, then the front page. The order matters, since the token address carries the id from the
 * first answer. The token text decides between "Yes" and "No"; the front page can only add a
 * region, so its failure still leaves "Yes".
 */
#include <fmt/format.h>

#include "media_unlock/answer_records.hpp"
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::bahamut {
namespace {

constexpr std::string_view kDesktopBrowserUa =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 "
    "Safari/537.36";
// Ends in the opening quote, so in data-geo="TW" the value starts directly behind the marker.
constexpr std::string_view kGeoMarker = "data-geo=\"";

CheckRequest desktop_get(std::string url) {
  CheckRequest request = CheckRequest::get(std::move(url));
  // A User-Agent in the header list replaces the one the client sets for its transfers.
  request.headers.emplace_back("User-Agent", std::string(kDesktopBrowserUa));
  return request;
}

UnlockItem result(std::string_view status, std::optional<std::string> region = std::nullopt) {
  return UnlockItem::make("Bahamut Anime", status, std::move(region));
}

}  // namespace

runtime::Task<UnlockItem> check_bahamut_anime(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> device =
      co_await client.send(desktop_get(hosts.url(hosts.bahamut_web, "/ajax/getdeviceid.php")));
  if (!device.ok() || !device->body.ok()) co_return result("Failed");
  Result<DeviceResponse> id = json::from_text<DeviceResponse>(*device->body);
  if (!id.ok()) co_return result("Failed");

  // The device id goes in as the service gave it.
  const std::string token_path = fmt::format("/ajax/token.php?adID=89422&sn=37783&device={}", id->deviceid);
  Result<CheckResponse> token = co_await client.send(desktop_get(hosts.url(hosts.bahamut_web, token_path)));
  std::optional<std::string> token_text = token.ok() ? token->text() : std::nullopt;
  // A failed request, an unreadable body and a text without "animeSn" all end as "No"; "Failed" is
  // kept for the device id step.
  if (!token_text || token_text->find("animeSn") == std::string::npos) co_return result("No");

  Result<CheckResponse> page = co_await client.send(desktop_get(hosts.url(hosts.bahamut_web, "/")));
  std::optional<std::string> page_text = page.ok() ? page->text() : std::nullopt;
  if (!page_text) co_return result("Yes");
  std::optional<std::string_view> geo = quoted_value_after(*page_text, kGeoMarker);
  if (!geo) co_return result("Yes");
  co_return result("Yes", format_region(*geo));
}

}  // namespace media_unlock::bahamut
