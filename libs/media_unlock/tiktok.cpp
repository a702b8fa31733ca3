/*
 * Decides TikTok availability from one or two page fetches. check_tiktok asks for the trace page
 * and stops there if it gives a region and a status other than Failed. Otherwise it fetches the
 * front page and merges the two outcomes. The classifiers see just the status code and page text,
 * so they can be called without a network.
 */
#include "media_unlock/classifiers.hpp"
#include "media_unlock/probes.hpp"
#include "media_unlock/utils.hpp"

namespace media_unlock::tiktok {
namespace {

struct PageOutcome {
  // A view without an owner: the values stored here are string literals, which live as long as the
  // program.
  std::string_view status;
  std::optional<std::string> region;
};

runtime::Task<PageOutcome> check_tiktok_page(const CheckClient& client, std::string url) {
  Result<CheckResponse> answer = co_await client.send(CheckRequest::get(std::move(url)));
  if (!answer.ok()) co_return PageOutcome{"Failed", std::nullopt};
  std::optional<std::string> page = answer->text();
  if (!page) co_return PageOutcome{"Failed", std::nullopt};
  co_return PageOutcome{tiktok_status(answer->status, *page), tiktok_region(*page)};
}

}  // namespace

std::string_view tiktok_status(std::uint16_t status, std::string_view page) {
  // The code decides first, so the phrases are searched only in 2xx pages.
  if (auto verdict = status_verdict(status)) return *verdict;
  const std::string lower = ascii_lower(page);
  for (std::string_view phrase : {"access denied", "not available in your region", "tiktok is not available"}) {
    if (lower.find(phrase) != std::string::npos) return "No";
  }
  return "Yes";
}

std::optional<std::string> tiktok_region(std::string_view page) {
  std::optional<std::string_view> value = extract_json_string(page, "region");
  if (!value) return std::nullopt;
  // Keeps the part before a hyphen, so "us-east" becomes "US"; without a hyphen the whole value
  // stays.
  const std::string code = ascii_upper(value->substr(0, value->find('-')));
  if (code.empty()) return std::nullopt;
  return format_region(code);
}

runtime::Task<UnlockItem> check_tiktok(const CheckClient& client) {
  const ServiceHosts& hosts = client.hosts();
  PageOutcome first = co_await check_tiktok_page(client, hosts.url(hosts.tiktok_www, "/cdn-cgi/trace"));
  if (first.region && first.status != "Failed") co_return UnlockItem::make("TikTok", first.status, first.region);
  PageOutcome second = co_await check_tiktok_page(client, hosts.url(hosts.tiktok_www, "/"));
  // A No from the first page stands even if the second says Yes; in other cases the second page's
  // status replaces the first.
  const std::string_view status = first.status == "No" ? first.status : second.status;
  std::optional<std::string> region = first.region ? first.region : second.region;
  co_return UnlockItem::make("TikTok", status, std::move(region));
}

}  // namespace media_unlock::tiktok
