#include "feat/proxy_view/polled_inputs.hpp"

#include <utility>

#include "feat/proxy_view/free_later.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "feat/proxy_view/inputs_fingerprint.hpp"

namespace feat::proxy_view {

runtime::Task<Result<PolledInputs>> polled_inputs(const mihomo::Mihomo& client) {
  ::proxy_view::RuntimeGroupSources sources = co_await running_group_sources();
  CoreReplyTexts replies = co_await fetch_core_replies(client);
  if (!replies.proxies.ok()) co_return std::move(replies.proxies).error();
  const std::uint64_t fingerprint = inputs_fingerprint(sources, replies);
  co_return PolledInputs{.sources = std::move(sources), .replies = std::move(replies), .fingerprint = fingerprint};
}

runtime::Task<Result<::proxy_view::ProxyViewV1>> view_from(PolledInputs inputs) {
  CoreQueries answers = co_await read_core_replies(std::move(inputs.replies));
  co_return built_view(std::move(inputs.sources), std::move(answers));
}

void drop_unread(PolledInputs inputs) { free_later_and_give_back(std::move(inputs.replies)); }

}  // namespace feat::proxy_view
