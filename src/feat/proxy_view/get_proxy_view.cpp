#include "feat/proxy_view/get_proxy_view.hpp"

#include <utility>

#include "config/config.hpp"
#include "feat/proxy_view/core_snapshot.hpp"
#include "feat/proxy_view/join_core_queries.hpp"
#include "proxy-view/input.hpp"
#include "proxy-view/runtime_group_sources.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

namespace {

void add_proxies(pv::ProxyViewInput& input, mihomo::Proxies&& proxies) {
  for (auto& [key, proxy] : proxies.proxies) {
    input.proxies.emplace_hint(input.proxies.end(), TriStr(key), core_proxy_snapshot(std::move(proxy)));
  }
}

// A failed providers query is no failure of the view: it says so itself.
void add_providers(pv::ProxyViewInput& input, Result<mihomo::ProxyProviders>&& providers) {
  input.providers_available = providers.ok();
  if (!providers.ok()) return;
  for (auto& [name, provider] : providers->providers) {
    auto kept = core_provider_snapshot(std::move(provider));
    if (kept) input.providers.emplace_hint(input.providers.end(), TriStr(name), std::move(*kept));
  }
}

}  // namespace

runtime::Task<Result<pv::ProxyViewV1>> proxy_view_of(const yaml::Mapping* config, const mihomo::Mihomo& client) {
  pv::RuntimeGroupSources sources = pv::runtime_group_sources(config);
  CoreQueries answers = co_await join_core_queries(client);
  if (!answers.proxies.ok()) co_return std::move(answers.proxies).error();
  pv::ProxyViewInput input;
  input.group_order = std::move(sources.group_order);
  input.group_sources = std::move(sources.groups);
  add_proxies(input, std::move(*answers.proxies));
  add_providers(input, std::move(answers.providers));
  co_return pv::ProxyViewV1::build(std::move(input));
}

runtime::Task<Result<pv::ProxyViewV1>> get_proxy_view(std::shared_ptr<const mihomo::Mihomo> client) {
  // The shared record stays alive, unchanged, until the view is built.
  std::shared_ptr<const IRuntime> runtime = (co_await Config::runtime()).latest();
  const yaml::Mapping* config = runtime->config ? &*runtime->config : nullptr;
  co_return co_await proxy_view_of(config, *client);
}

}  // namespace feat::proxy_view
