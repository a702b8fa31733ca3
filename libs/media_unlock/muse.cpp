/*
 * Requests the front page once and reports "Risky" if it ended on the sign-in host or holds one of
 * two marker texts; otherwise the status code decides, with "Yes" when status_verdict has nothing
 * to say.
 */
#include <boost/url/parse.hpp>

#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::muse {
namespace {

constexpr std::string_view kErrorMarker = "Sorry, something went wrong";
// Where a social network serves its logo images; the service's risk page
// embeds them.
constexpr std::string_view kLogoMarker = "static.xx.fbcdn.net/rsrc.php/v3/";

// Compares the whole host, so "auth.muse.ai" does not match "muse.ai"; an address that does not
// parse counts as no match.
bool on_host(std::string_view url, std::string_view host) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed && parsed->host() == host;
}

}  // namespace

runtime::Task<UnlockItem> check_muse_ai(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(hosts.url(hosts.muse_web, "")));
  if (!answer.ok()) co_return UnlockItem::make("Muse AI", "Failed (Network Connection)", std::nullopt);
  const bool signed_out = on_host(answer->final_url, hosts.muse_sign_in);
  // An unreadable body becomes an empty page, which matches neither marker and leaves the decision
  // to the address and the status.
  const std::string page = answer->text().value_or("");
  std::string_view status;
  if (signed_out || page.find(kErrorMarker) != std::string::npos || page.find(kLogoMarker) != std::string::npos) {
    status = "Risky";
  } else {
    status = status_verdict(answer->status).value_or("Yes");
  }
  co_return UnlockItem::make("Muse AI", status, std::nullopt);
}

}  // namespace media_unlock::muse
