/*
 * Makes two independent requests, one for the country and one for the status. A missing country
 * only leaves the region empty, and a missing compliance text gives "Failed" while the region is
 * still reported.
 */
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::chatgpt {

runtime::Task<UnlockItem> check_chatgpt(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  std::optional<std::string> country =
      co_await get_trace_country(client, hosts.url(hosts.chatgpt_web, "/cdn-cgi/trace"));
  std::optional<std::string> region;
  if (country) region = format_region(*country);
  std::optional<std::string> compliance =
      co_await fetch_text(client, hosts.url(hosts.chatgpt_api, "/compliance/cookie_requirements"));
  std::string_view status = "Failed";
  if (compliance) {
    // The text is lowered first so the marker matches in any letter case; a text without it counts
    // as "Yes".
    status = ascii_lower(*compliance).find("unsupported_country") != std::string::npos ? "Unsupported Country/Region"
                                                                                       : "Yes";
  }
  co_return UnlockItem::make("ChatGPT Web", status, std::move(region));
}

}  // namespace media_unlock::chatgpt
