#include "feat/proxy_view/join_core_queries.hpp"

#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>

#include "feat/proxy_view/free_later.hpp"
#include "runtime/runtime_handle.hpp"

namespace feat::proxy_view {
namespace {

namespace asio = boost::asio;

template <class T, class S>
runtime::Task<void> store_into(runtime::Task<Result<T>> query, S (*convert)(T&&), std::optional<Result<S>>& out) {
  Result<T> answer = co_await std::move(query);
  if (!answer.ok()) {
    out.emplace(std::move(answer).error());
    co_return;
  }
  out.emplace(convert(std::move(*answer)));
  // What the conversion left of the records is freed aside.
  free_later(std::move(answer));
}

}  // namespace

runtime::Task<CoreQueries> join_core_queries(const mihomo::Mihomo& client) {
  std::optional<Result<ProxySnapshots>> proxies;
  std::optional<Result<ProviderSnapshots>> providers;
  // A strand each: on the caller's one, the reading of one reply would wait
  // while the other is converted.
  const auto workers = runtime::RuntimeHandle::current().executor();
  auto [order, proxies_failure, providers_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(asio::make_strand(workers), store_into(client.get_proxies(), &core_proxy_snapshots, proxies),
                         asio::deferred),
          asio::co_spawn(asio::make_strand(workers),
                         store_into(client.get_kept_proxy_providers(), &core_provider_snapshots, providers),
                         asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::deferred);
  // Only a cancelled caller (or a failure inside the client) gets here
  // without both answers.
  if (proxies_failure) std::rethrow_exception(proxies_failure);
  if (providers_failure) std::rethrow_exception(providers_failure);
  co_return CoreQueries{std::move(*proxies), std::move(*providers)};
}

}  // namespace feat::proxy_view
