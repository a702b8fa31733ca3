/*
 * Answers with the whole proxy view by giving fingerprinted_answer a key that is the inputs'
 * fingerprint itself and a shape that moves the built view out entire. The last fingerprint lives
 * in a function-local static, so calls share it.
 */
#include "feat/proxy_view/changed_view.hpp"

#include <cstdint>
#include <utility>

#include "feat/proxy_view/fingerprinted_answer.hpp"
#include "feat/proxy_view/remembered_answer.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

namespace {

// The fingerprint of the last view answered here, by its inputs' fingerprint.
RememberedAnswer& last_built() {
  static RememberedAnswer fingerprint;
  return fingerprint;
}

}  // namespace

runtime::Task<Result<std::string>> changed_view_answer(const mihomo::Mihomo& client, std::optional<std::string> known) {
  AnswerKind whole{.last = last_built(),
                   .key_of = [](std::uint64_t inputs) { return inputs; },
                   .shape = [](pv::ProxyViewV1& view) { return std::move(view); }};
  co_return co_await fingerprinted_answer(client, std::move(known), std::move(whole));
}

}  // namespace feat::proxy_view
