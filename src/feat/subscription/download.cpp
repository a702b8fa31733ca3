#include "feat/subscription/download.hpp"

#include <chrono>

#include <fmt/format.h>

#include "config/profiles/prfitem.hpp"
#include "config/profiles/remote_item.hpp"
#include "config/profiles/remote_response.hpp"
#include "config/profiles/subscription_url.hpp"
#include "runtime/time.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/tls_fallback.hpp"

namespace {

constexpr std::uint64_t kDefaultTimeoutSeconds = 20;

network::ProxyRoute route_of(DownloadProxy proxy) {
  switch (proxy.kind) {
    case DownloadProxy::ThroughCore:
      return network::ProxyRoute::Localhost;
    case DownloadProxy::ThroughSystem:
      return network::ProxyRoute::System;
    case DownloadProxy::Direct:
      break;
  }
  return network::ProxyRoute::None;
}

network::FetchOptions fetch_options(const std::optional<PrfOption>& option, DownloadProxy proxy) {
  network::FetchOptions options;
  options.timeout_seconds = kDefaultTimeoutSeconds;
  options.route = route_of(proxy);
  if (!option) return options;
  options.accept_invalid_certs = option->danger_accept_invalid_certs == true;
  if (option->user_agent) options.user_agent = option->user_agent->str();
  if (option->timeout_seconds) options.timeout_seconds = *option->timeout_seconds;
  return options;
}

prfitem::FetchedProfile fetched_of(std::string url, prfitem::RemoteProfileMeta meta) {
  prfitem::FetchedProfile fetched;
  fetched.url = std::move(url);
  fetched.extra = meta.extra;
  fetched.update_interval = meta.update_interval;
  fetched.file_name = std::move(meta.file_name);
  fetched.home = std::move(meta.home);
  fetched.text = std::string(meta.text);
  return fetched;
}

}  // namespace

namespace subscription {

runtime::Task<Result<prfitem::FetchedProfile>> from_url(std::string url, std::optional<PrfOption> option,
                                                        DownloadProxy proxy) {
  network::FetchOptions options = fetch_options(option, proxy);
  QN_CO_TRY(std::string parsed, prfitem::parse_subscription_url(url));
  Result<network::FetchedText> reply = co_await network::fetch_with_tls_fallback(parsed, std::move(options));
  if (!reply.ok()) {
    co_await runtime::sleep(std::chrono::milliseconds(100));
    co_return std::move(reply).error().context("failed to fetch remote profile");
  }
  if (reply->status < 200 || reply->status > 299) {
    co_return Error(fmt::format("failed to fetch remote profile with status {}", network::status_text(reply->status)));
  }
  QN_CO_TRY(prfitem::RemoteProfileMeta meta,
            prfitem::parse_remote_response(parsed, reply->headers.entries(), reply->text));
  co_return fetched_of(std::move(parsed), std::move(meta));
}

}  // namespace subscription
