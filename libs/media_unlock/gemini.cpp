/*
 * Fetches the service's front page and reads the three characters after a fixed marker as a region
 * code: a code on the refused list gives "No", another gives "Yes", and an unreadable page or code
 * gives "Failed".
 */
#include <algorithm>
#include <array>

#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::gemini {
namespace {

constexpr std::string_view kCodeMarker = ",2,1,200,\"";
constexpr std::array<std::string_view, 9> kRefused = {"CHN", "RUS", "BLR", "CUB", "IRN", "PRK", "SYR", "HKG", "MAC"};

UnlockItem failed() { return UnlockItem::make("Gemini", "Failed", std::nullopt); }

}  // namespace

runtime::Task<UnlockItem> check_gemini(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(hosts.url(hosts.gemini_web, "")));
  if (!answer.ok()) co_return failed();
  std::optional<std::string> page = answer->text();
  if (!page) co_return failed();
  const auto found = page->find(kCodeMarker);
  if (found == std::string::npos) co_return failed();
  // A page that ends just after the marker gives fewer than three characters here. The size test
  // below is needed for that, since all_of is true for an empty view.
  const std::string_view code = std::string_view(*page).substr(found + kCodeMarker.size()).substr(0, 3);
  if (code.size() < 3 || !std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; })) co_return failed();
  const bool refused = std::ranges::find(kRefused, code) != kRefused.end();
  co_return UnlockItem::with_region_code("Gemini", refused ? "No" : "Yes", code);
}

}  // namespace media_unlock::gemini
