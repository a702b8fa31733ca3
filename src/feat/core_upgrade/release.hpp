#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "utils/network/fetch_options.hpp"

// The core project's release area: its version files, the archive of a
// version for this platform and the archive's published digest. Only an
// HTTPS address with verified certificates is read.
namespace core_upgrade {

enum class Channel { Release, Alpha };

// Alpha when the core's name ends with "-alpha".
Channel channel_of(std::string_view core_name);

// Tests point the release area at their own site ("https://host/releases").
void set_release_address(std::optional<std::string> address);
std::string release_address();

std::string version_file_url(Channel channel);
std::string core_asset_url(Channel channel, std::string_view version);

struct LatestVersion {
  network::ProxyRoute route = network::ProxyRoute::None;
  std::string version;
};

// The channel's version file through Localhost, System and None in turn:
// the first usable version, else the error of the last route.
runtime::Task<Result<LatestVersion>> fetch_latest_version(Channel channel);

// The SHA-256 published beside the archive at `url` (the file "<url>.sha256",
// its first word), none when the release publishes none (404).
runtime::Task<Result<std::optional<std::string>>> fetch_published_digest(std::string url, network::ProxyRoute route);

// Lower-case hex of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace core_upgrade
