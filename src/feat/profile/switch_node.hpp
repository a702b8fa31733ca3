#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::profile {

// Selects the node in the running core's group (or releases the group),
// remembers it with the current profile, re-points the select group that
// lists the group when no rule uses it, and closes the connections through
// the replaced members when the settings ask for it. Only the core's refusal
// of the selection fails it.
runtime::Task<Status> switch_proxy_node(std::string group, std::string node, bool unfix);

// The select group that now points at `group`, when the follow-up changed one.
runtime::Task<std::optional<std::string>> auto_switch_selector_group(const mihomo::Mihomo& client, std::string group);

// Closes, all at once, every open connection of the core whose chain names
// one of `names` exactly; failures are logged.
runtime::Task<void> close_connections_through(std::vector<std::string> names,
                                              std::shared_ptr<const mihomo::Mihomo> client);

}  // namespace feat::profile
