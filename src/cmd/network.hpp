#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "ipc/network_interface_view.hpp"

namespace cmd {

// The host name as text: unchanged when it is valid UTF-8, else with each
// invalid byte written as \xNN.
std::string host_name_text(std::string_view bytes);

// The interfaces the address facility reports that the name facility also
// lists, in the address facility's order.
Result<std::vector<ipc::NetworkInterfaceView>> network_interfaces_info();

}  // namespace cmd
