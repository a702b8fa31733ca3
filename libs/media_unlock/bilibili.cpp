/*
 * Builds two playback addresses for different episodes and judges an answer by the code in its
 * JSON. The caller passes the address and the item name, so one check serves both.
 */
#include "media_unlock/answer_records.hpp"
#include "media_unlock/probes.hpp"

namespace media_unlock::bilibili {

std::string mainland_url(const ServiceHosts& hosts) {
  return hosts.url(hosts.bilibili_api,
                   "/pgc/player/web/playurl?avid=82846771&qn=0&type=&otype=json&ep_id=307247&fourk=1&fnver=0&fnval=16&"
                   "module=bangumi");
}

std::string hk_mo_tw_url(const ServiceHosts& hosts) {
  return hosts.url(hosts.bilibili_api,
                   "/pgc/player/web/playurl?avid=18281381&cid=29892777&qn=0&type=&otype=json&ep_id=183799&fourk=1&"
                   "fnver=0&fnval=16&module=bangumi");
}

// The task keeps only a view of name and a reference to client, so both must outlive it; url is
// owned.
runtime::Task<UnlockItem> check_bilibili(const CheckClient& client, std::string_view name, std::string url) {
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(std::move(url)));
  if (!answer.ok() || !answer->body.ok()) co_return UnlockItem::make(name, "Failed", std::nullopt);
  Result<BilibiliResponse> decoded = json::from_text<BilibiliResponse>(*answer->body);
  // Code 0 gives "Yes" and -10403 gives "No"; another code, such as -404, or an undecodable body
  // keeps "Failed".
  std::string_view status = "Failed";
  if (decoded.ok() && decoded->code == 0) status = "Yes";
  if (decoded.ok() && decoded->code == -10403) status = "No";
  co_return UnlockItem::make(name, status, std::nullopt);
}

}  // namespace media_unlock::bilibili
