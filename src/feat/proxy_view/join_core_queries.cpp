#include "feat/proxy_view/join_core_queries.hpp"

#include <utility>

#include "feat/proxy_view/both_at_once.hpp"
#include "feat/proxy_view/free_later.hpp"
#include "mihomo-control/client/reply.hpp"

namespace feat::proxy_view {
namespace {

template <class T, class S>
runtime::Task<Result<S>> converted(runtime::Task<Result<T>> query, S (*convert)(T&&)) {
  Result<T> answer = co_await std::move(query);
  if (!answer.ok()) co_return std::move(answer).error();
  Result<S> snapshots = convert(std::move(*answer));
  // What the conversion left of the records is freed aside.
  free_later(std::move(answer));
  co_return snapshots;
}

}  // namespace

runtime::Task<CoreQueries> join_core_queries(const mihomo::Mihomo& client) {
  auto [proxies, providers] =
      co_await both_at_once(converted(client.get_proxies(), &core_proxy_snapshots),
                            converted(client.get_kept_proxy_providers(), &core_provider_snapshots));
  co_return CoreQueries{std::move(proxies), std::move(providers)};
}

runtime::Task<CoreReplyTexts> fetch_core_replies(const mihomo::Mihomo& client) {
  auto [proxies, providers] = co_await both_at_once(client.get_proxies_reply(), client.get_proxy_providers_reply());
  co_return CoreReplyTexts{std::move(proxies), std::move(providers)};
}

runtime::Task<CoreQueries> read_core_replies(CoreReplyTexts replies) {
  auto [proxies, providers] = co_await both_at_once(
      converted(mihomo::read_reply_text<mihomo::Proxies>(std::move(replies.proxies)), &core_proxy_snapshots),
      converted(mihomo::read_reply_text<mihomo::KeptProxyProviders>(std::move(replies.providers)),
                &core_provider_snapshots));
  co_return CoreQueries{std::move(proxies), std::move(providers)};
}

}  // namespace feat::proxy_view
