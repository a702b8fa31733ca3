#pragma once

#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "ipc/dispatcher.hpp"

namespace cmd {

// Adds, in table order, every command whose body exists; fails with the
// duplicate-registration text when a name is added twice.
Status register_commands(ipc::Dispatcher& dispatcher);

// The table's entries that have no body yet, in table order.
std::vector<std::string_view> commands_without_body();

}  // namespace cmd
