#pragma once

// The answer of `get_current_node_view` for the home page's card, polled
// every 15 s: the view narrowed to one group's chain of current members
// (proxy-view/current_node_view.hpp), with every member of the level whose
// selector is open. The card names the fingerprint of the answer it holds
// and gets the answer's text again only when it differs
// (fingerprinted_answer.hpp).
//
//   auto card = co_await feat::proxy_view::current_node_answer(client, "Proxy", "", known);
//   // {"fingerprint":"9c0e…","view":{…}}, or {"fingerprint":"9c0e…","view":null}

#include <optional>
#include <string>

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// Fails as get_proxy_view does.
runtime::Task<Result<std::string>> current_node_answer(const mihomo::Mihomo& client, std::string group,
                                                       std::string open, std::optional<std::string> known);

}  // namespace feat::proxy_view
