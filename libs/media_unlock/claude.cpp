/*
 * Decides from the country in the service's trace answer alone: a code in the refused list gives
 * "No", another code gives "Yes", and no country gives "Failed".
 */
#include <algorithm>
#include <array>

#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::claude {
namespace {

constexpr std::array<std::string_view, 10> kRefused = {"AF", "BY", "CN", "CU", "HK", "IR", "KP", "MO", "RU", "SY"};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  // For "  US \n" the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

runtime::Task<UnlockItem> check_claude(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  std::optional<std::string> country =
      co_await get_trace_country(client, hosts.url(hosts.claude_web, "/cdn-cgi/trace"));
  if (!country) co_return UnlockItem::make("Claude", "Failed", std::nullopt);
  // The list search compares whole strings, so " cn" must become "CN" to match.
  const std::string code = ascii_upper(trim(*country));
  const bool refused = std::ranges::find(kRefused, code) != kRefused.end();
  co_return UnlockItem::with_region_code("Claude", refused ? "No" : "Yes", code);
}

}  // namespace media_unlock::claude
