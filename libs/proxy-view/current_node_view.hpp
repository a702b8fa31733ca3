#pragma once

// The proxy view narrowed to what the home page's current node card draws:
// every group's header (name, type, current and pinned member, history), the
// chain of current members that starts at one group with only each level's
// current member, and records only for those members and the core's DIRECT
// node. A level's whole member list comes only for the level whose selector
// is open. At tens of thousands of nodes an automatic group holds every node,
// tens of megabytes of JSON; the card shows one node per level until a
// selector opens.
//
//   proxy_view::ProxyViewV1 card = proxy_view::current_node_view(view, "Proxy", "Auto");
//   // `view` keeps the records the card does not draw, for the caller to free.

#include <string_view>

#include "proxy-view/record.hpp"

namespace proxy_view {

// The chain follows a group's current member while that member is a group
// of type Selector, URLTest or Fallback; a group the view lacks starts no
// chain. `open` names the level whose members all come, if it is on the
// chain. What the card draws is moved out of `view`; standalone records,
// providers and every other record stay in it.
ProxyViewV1 current_node_view(ProxyViewV1& view, std::string_view group, std::string_view open);

}  // namespace proxy_view
