#pragma once

// The proxy view narrowed to what the home page's current node card draws:
// every group's header (name, type, current and pinned member, history), but
// members only along the chain of current members that starts at one group,
// and records only for those members and the core's DIRECT node. At tens of
// thousands of nodes the whole view is tens of megabytes of JSON; the card
// shows one chain of it.
//
//   proxy_view::ProxyViewV1 card = proxy_view::current_node_view(view, "Proxy");
//   // `view` keeps the records the card does not draw, for the caller to free.

#include <string_view>

#include "proxy-view/record.hpp"

namespace proxy_view {

// The chain follows a group's current member while that member is a group
// of type Selector, URLTest or Fallback; a group the view lacks starts no
// chain. What the card draws is moved out of `view`; standalone records,
// providers and every other record stay in it.
ProxyViewV1 current_node_view(ProxyViewV1& view, std::string_view group);

}  // namespace proxy_view
