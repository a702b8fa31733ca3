#include "feat/proxy_view/get_proxy_view.hpp"

#include <utility>

#include "config/config.hpp"
#include "feat/proxy_view/core_snapshot.hpp"
#include "feat/proxy_view/free_later.hpp"
#include "feat/proxy_view/join_core_queries.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

Result<pv::ProxyViewV1> built_view(pv::RuntimeGroupSources sources, CoreQueries answers) {
  if (!answers.proxies.ok()) return std::move(answers.proxies).error();
  return pv::ProxyViewV1::build(
      view_input(std::move(sources), std::move(*answers.proxies), std::move(answers.providers)));
}

runtime::Task<Result<pv::ProxyViewV1>> proxy_view_of(const yaml::Mapping* config, const mihomo::Mihomo& client) {
  pv::RuntimeGroupSources sources = pv::read_group_sources(config);
  CoreQueries answers = co_await join_core_queries(client);
  co_return built_view(std::move(sources), std::move(answers));
}

runtime::Task<pv::RuntimeGroupSources> running_group_sources() {
  // The shared record stays alive, unchanged, while its sources are read.
  std::shared_ptr<const IRuntime> runtime = (co_await Config::runtime()).latest();
  co_return pv::read_group_sources(runtime->config ? &*runtime->config : nullptr);
}

runtime::Task<std::string> view_text(pv::ProxyViewV1 view) {
  std::string text = pv::to_json(view);
  // The view is the last of the call's records; once it is gone the heap
  // holds the freed blocks of them all.
  free_later_and_give_back(std::move(view));
  co_return text;
}

runtime::Task<Result<pv::ProxyViewV1>> get_proxy_view(std::shared_ptr<const mihomo::Mihomo> client) {
  pv::RuntimeGroupSources sources = co_await running_group_sources();
  CoreQueries answers = co_await join_core_queries(*client);
  co_return built_view(std::move(sources), std::move(answers));
}

}  // namespace feat::proxy_view
