#pragma once

#include <string>
#include <string_view>

// The system proxy's bypass list ("localhost;127.*;*.lan;<local>") as the
// transfer library's no-proxy list ("localhost,127.0.0.0/8,.lan"), so that
// a fetch through the system proxy leaves out the hosts the system does.
// Leading-octet wildcards become address ranges; "<local>" and wildcards
// anywhere else have no form there and are left out.
namespace network {

std::string no_proxy_list(std::string_view bypass);

}  // namespace network
