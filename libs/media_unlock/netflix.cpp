/*
 * Decides the service's status in up to three stages. The speed-test API is asked first, and a 403
 * or a target's country settles the result. A failed request, an undecodable answer or an empty
 * target list leaves it open, and two title pages are then requested together. Their pair of
 * status codes separates refused, originals only and available. Only the available case sends a
 * further request, whose redirect names the region.
 */
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "media_unlock/answer_records.hpp"
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"
#include "runtime/join_all.hpp"

namespace media_unlock::netflix {
namespace {

constexpr std::string_view kLogModule = "tarnwell_media_unlock::netflix";
using logging::LogCategory;
// Longer than the default 15 s limit on a whole check, so under that default the outer limit ends
// a slow request first.
constexpr std::chrono::milliseconds kRequestLimit{30'000};
constexpr std::string_view kDefaultCountry = "us";

CheckRequest limited_get(std::string url) {
  CheckRequest request = CheckRequest::get(std::move(url));
  request.timeout = kRequestLimit;
  return request;
}

UnlockItem result(std::string_view status, std::optional<std::string> region = std::nullopt) {
  return UnlockItem::make("Netflix", status, std::move(region));
}

// Decisive: the result; undecided: none.
runtime::Task<std::optional<UnlockItem>> speed_test(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  const std::string path = fmt::format("/netflix/speedtest/v2?https=true&token={}&urlCount=5", hosts.netflix_token);
  Result<CheckResponse> answer = co_await client.send(limited_get(hosts.url(hosts.netflix_speed_test, path)));
  if (!answer.ok()) {
    QN_LOG_ERROR(LogCategory::Network, "Fast.com API 请求失败: {:#}", answer.error());
    co_return std::nullopt;
  }
  if (answer->status == 403) co_return result("No (IP Banned By Netflix)");
  // The body can itself be an error. It is carried into the same Result as a decoding error, so
  // one branch below handles both.
  Result<FastResponse> decoded =
      answer->body.ok() ? json::from_text<FastResponse>(*answer->body) : Result<FastResponse>(answer->body.error());
  if (!decoded.ok()) {
    QN_LOG_ERROR(LogCategory::Network, "解析 Fast.com API 响应失败: {}", decoded.error());
    co_return std::nullopt;
  }
  // Calling front() on an empty list would be undefined, and without a target there is no country,
  // so the title pages decide.
  if (decoded->targets.empty()) co_return std::nullopt;
  co_return UnlockItem::with_region_code("Netflix", "Yes", decoded->targets.front().location.country);
}

// Owns the client pointer and the address, because the task is stored in a vector and awaited
// later; its frame must not depend on the caller's temporaries.
runtime::Task<Result<std::uint16_t>> title_status(std::shared_ptr<const CheckClient> client, std::string url) {
  Result<CheckResponse> answer = co_await client->send(limited_get(std::move(url)));
  if (!answer.ok()) co_return std::move(answer).error();
  co_return answer->status;
}

// The catalogue country in the title page's redirect: the first path
// segment of the location, up to its first hyphen ("sg-en" gives "sg").
std::string redirect_country(std::optional<std::string_view> location) {
  if (!location || location->empty()) return std::string(kDefaultCountry);
  // Only visible ASCII, 0x21 to 0x7E, is accepted; a space, control character or non-ASCII byte
  // anywhere gives the default country.
  if (!std::ranges::all_of(*location, [](char c) { return c >= 0x21 && c <= 0x7E; })) {
    return std::string(kDefaultCountry);
  }
  std::vector<std::string_view> pieces;
  std::string_view rest = *location;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    pieces.push_back(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  pieces.push_back(rest);
  if (pieces.size() < 4) return std::string(kDefaultCountry);
  const std::string_view country = pieces[3].substr(0, pieces[3].find('-'));
  if (country.empty()) return std::string(kDefaultCountry);
  return std::string(country);
}

runtime::Task<UnlockItem> region_page(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  CheckRequest request = limited_get(hosts.url(hosts.netflix_web, "/title/80018499"));
  // The redirect itself names the regional catalogue; followed, it is gone.
  request.follow_redirects = false;
  Result<CheckResponse> answer = co_await client.send(std::move(request));
  if (!answer.ok()) {
    QN_LOG_ERROR(LogCategory::Network, "获取 Netflix 区域信息失败: {:#}", answer.error());
    // The title pages have already shown the service to be available, so a failure here costs only
    // the region and the status stays "Yes".
    co_return result("Yes (但无法获取区域)");
  }
  co_return UnlockItem::with_region_code("Netflix", "Yes", redirect_country(answer->header("location")));
}

}  // namespace

runtime::Task<UnlockItem> check_netflix(const CheckClient& client) {
  if (std::optional<UnlockItem> decided = co_await speed_test(client)) co_return std::move(*decided);

  const ServiceHosts& hosts = client.hosts();
  // Works only while a shared_ptr already owns the client; otherwise shared_from_this throws
  // std::bad_weak_ptr.
  std::shared_ptr<const CheckClient> shared = client.shared_from_this();
  std::vector<runtime::Task<Result<std::uint16_t>>> titles;
  titles.push_back(title_status(shared, hosts.url(hosts.netflix_web, "/title/81280792")));
  titles.push_back(title_status(shared, hosts.url(hosts.netflix_web, "/title/70143836")));
  std::vector<Result<Result<std::uint16_t>>> statuses = co_await runtime::join_all(std::move(titles));
  // The outer Result comes from join_all and the inner one from the request. Both must hold a
  // value before the double dereference below, and one failed title is enough for "Failed".
  for (const auto& status : statuses) {
    if (!status.ok() || !status->ok()) co_return result("Failed");
  }
  const std::uint16_t a = **statuses[0];
  const std::uint16_t b = **statuses[1];
  // The order of these tests matters: a 403 on either page outweighs a 200 on the other. For
  // example, 200 and 403 give "No", 404 and 200 go on to the region page, and 500 and 404 reach
  // the last line as "500_404".
  if (a == 403) co_return result("No");
  if (a == 404 && b == 403) co_return result("No");
  if (a == 404 && b == 404) co_return result("Originals Only");
  if (b == 403) co_return result("No");
  if (a == 200 || a == 301 || b == 200 || b == 301) co_return co_await region_page(client);
  co_return UnlockItem::with_status_text("Netflix", fmt::format("Failed (状态码: {}_{})", a, b), std::nullopt);
}

}  // namespace media_unlock::netflix
