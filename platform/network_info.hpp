#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace platform {

// The machine's network interfaces as two system facilities report them
// (on Windows: the system-information adapter list and the IP helper's
// address table), and its physical DNS host name.

// Interface names in the order the facility yields them; empty when no list
// can be obtained.
std::vector<std::string> interface_names();

struct InterfaceAddressInfo {
  bool v6 = false;
  std::string ip;  // the address text
};

struct InterfaceInfo {
  std::string name;
  std::vector<InterfaceAddressInfo> addresses;
  std::optional<std::string> mac;  // "aa:bb:cc:dd:ee:ff"
};

// Every interface with its addresses, in the facility's order.
Result<std::vector<InterfaceInfo>> interface_addresses();

// The host name as the system returns it: bytes that need not be UTF-8.
std::string physical_dns_host_name();

}  // namespace platform
