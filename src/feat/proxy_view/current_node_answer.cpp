#include "feat/proxy_view/current_node_answer.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "config_render/siphash.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "feat/proxy_view/inputs_fingerprint.hpp"
#include "feat/proxy_view/polled_inputs.hpp"
#include "feat/proxy_view/remembered_answer.hpp"

namespace feat::proxy_view {
namespace {

RememberedAnswer& last_card() {
  static RememberedAnswer card;
  return card;
}

std::uint64_t card_key(std::uint64_t inputs, std::string_view group) {
  config_render::SipHasher13 hasher;
  hasher.write_u64(inputs);
  hasher.write_str(group);
  return hasher.finish();
}

// The last card again while the replies, hashed as they stream and kept
// nowhere, are those it was made from.
runtime::Task<std::optional<std::string>> unchanged_card(const mihomo::Mihomo& client, std::string_view group) {
  if (!last_card().holds()) co_return std::nullopt;
  ::proxy_view::RuntimeGroupSources sources = co_await running_group_sources();
  Result<std::uint64_t> fingerprint = co_await streamed_inputs_fingerprint(sources, client);
  if (!fingerprint.ok()) co_return std::nullopt;
  co_return last_card().find(card_key(*fingerprint, group));
}

}  // namespace

runtime::Task<Result<std::string>> current_node_answer(const mihomo::Mihomo& client, std::string group) {
  std::optional<std::string> unchanged = co_await unchanged_card(client, group);
  if (unchanged) co_return std::move(*unchanged);
  auto inputs = co_await polled_inputs(client);
  if (!inputs.ok()) co_return inputs.error();
  const std::uint64_t key = card_key(inputs->fingerprint, group);
  if (std::optional<std::string> card = last_card().find(key)) {
    drop_unread(std::move(*inputs));
    co_return std::move(*card);
  }
  auto view = co_await view_from(std::move(*inputs));
  if (!view.ok()) co_return view.error();
  std::string card = co_await current_node_text(std::move(*view), std::move(group));
  last_card().remember(key, card);
  co_return card;
}

}  // namespace feat::proxy_view
