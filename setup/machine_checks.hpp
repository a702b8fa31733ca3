#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

// Read-only probes of the machine: whether the setup may touch this user at
// all, the user's system proxy, and where the client is (or will be)
// installed.
namespace setup {

// The upstream desktop client's configuration folder beside the data
// directory, in the same reverse-domain form as the client's identifier.
inline constexpr std::string_view kUpstreamIdentifier = "app.tarnwell.desktop";
inline constexpr std::uint16_t kMixedPort = 7897;

// Refuses a user who already has a configuration of this client or the
// upstream one, a system proxy or PAC script in force, or a busy port 7897.
Status preflight(const std::filesystem::path& data_dir);

struct ProxyState {
  bool enabled = false;
  std::string server;
};
Result<ProxyState> proxyState();

// The install folder from the client's uninstall entry, else the default
// one below the program files folder. Always absolute.
Result<std::filesystem::path> clientDir();

}  // namespace setup
