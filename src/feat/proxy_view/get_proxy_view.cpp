#include "feat/proxy_view/get_proxy_view.hpp"

#include <utility>

#include "config/config.hpp"
#include "feat/proxy_view/core_snapshot.hpp"
#include "feat/proxy_view/free_later.hpp"
#include "feat/proxy_view/join_core_queries.hpp"
#include "proxy-view/current_node_view.hpp"
#include "proxy-view/runtime_group_sources.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

runtime::Task<Result<pv::ProxyViewV1>> proxy_view_of(const yaml::Mapping* config, const mihomo::Mihomo& client) {
  pv::RuntimeGroupSources sources = pv::read_group_sources(config);
  CoreQueries answers = co_await join_core_queries(client);
  if (!answers.proxies.ok()) co_return std::move(answers.proxies).error();
  co_return pv::ProxyViewV1::build(
      view_input(std::move(sources), std::move(*answers.proxies), std::move(answers.providers)));
}

runtime::Task<std::string> view_text(pv::ProxyViewV1 view) {
  std::string text = pv::to_json(view);
  // The view is the last of the call's records; once it is gone the heap
  // holds the freed blocks of them all.
  free_later_and_give_back(std::move(view));
  co_return text;
}

runtime::Task<std::string> current_node_text(pv::ProxyViewV1 view, std::string group) {
  std::string text = pv::to_json(pv::current_node_view(view, group));
  free_later_and_give_back(std::move(view));
  co_return text;
}

runtime::Task<Result<pv::ProxyViewV1>> get_proxy_view(std::shared_ptr<const mihomo::Mihomo> client) {
  // The shared record stays alive, unchanged, until the view is built.
  std::shared_ptr<const IRuntime> runtime = (co_await Config::runtime()).latest();
  const yaml::Mapping* config = runtime->config ? &*runtime->config : nullptr;
  co_return co_await proxy_view_of(config, *client);
}

}  // namespace feat::proxy_view
