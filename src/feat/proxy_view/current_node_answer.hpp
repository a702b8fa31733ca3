#pragma once

// The answer of `get_current_node_view` for the home page's card, polled
// every 15 s: the view narrowed to one group's chain. While the view's inputs
// and the group are those of the last answer, that answer is given again
// without keeping or reading the core's replies (they are hashed as they
// stream) or building the view.
//
//   auto card = co_await feat::proxy_view::current_node_answer(client, "Proxy");

#include <string>

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// Fails as get_proxy_view does.
runtime::Task<Result<std::string>> current_node_answer(const mihomo::Mihomo& client, std::string group);

}  // namespace feat::proxy_view
