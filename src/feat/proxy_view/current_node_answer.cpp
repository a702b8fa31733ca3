/*
 * Answers with the view narrowed to one group and its open level, leaving fetching and comparing
 * to fingerprinted_answer. Group and open level go into the key along with the inputs, so a
 * fingerprint remembered for one selection isn't taken for another's.
 */
#include "feat/proxy_view/current_node_answer.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "config_render/siphash.hpp"
#include "feat/proxy_view/fingerprinted_answer.hpp"
#include "feat/proxy_view/remembered_answer.hpp"
#include "proxy-view/current_node_view.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

namespace {

// The fingerprint of the last card answered, by its inputs, group and open level.
RememberedAnswer& last_card() {
  static RememberedAnswer card;
  return card;
}

// The group's length keeps the two texts apart: "ab" with "c" and "a" with "bc" would otherwise
// feed the same characters.
std::uint64_t card_key(std::uint64_t inputs, std::string_view group, std::string_view open) {
  config_render::SipHasher13 hasher;
  hasher.write_u64(inputs);
  hasher.write_u64(group.size());
  hasher.write_str(group);
  hasher.write_str(open);
  return hasher.finish();
}

}  // namespace

runtime::Task<Result<std::string>> current_node_answer(const mihomo::Mihomo& client, std::string group,
                                                       std::string open, std::optional<std::string> known) {
  AnswerKind card{.last = last_card(),
                  .key_of = [&](std::uint64_t inputs) { return card_key(inputs, group, open); },
                  .shape = [&](pv::ProxyViewV1& view) { return pv::current_node_view(view, group, open); }};
  co_return co_await fingerprinted_answer(client, std::move(known), std::move(card));
}

}  // namespace feat::proxy_view
