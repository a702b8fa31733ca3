#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"

namespace core_upgrade_testing {

// A shell script standing in for a core build: "-v" prints the version
// line of `version` (and touches `ran_marker` when one is given); every
// other call runs `program` with the same arguments.
std::string standin_core_script(std::string_view version, const std::filesystem::path& program,
                                const std::filesystem::path& ran_marker = {});

// Gzip of `bytes`, as the release area packs a core.
std::string gzip(std::string_view bytes);

// The core project's release area on 127.0.0.1 over HTTPS, with a test
// authority that only the platform verifier of `platform_root` trusts; the
// release address points at it while the site lives.
class ReleaseSite {
 public:
  explicit ReleaseSite(const std::filesystem::path& platform_root);
  ~ReleaseSite();

  // The release channel's latest version and its packed core, with the
  // digest file beside it ("" publishes none; "wrong" a mismatching one).
  void publish(std::string_view version, std::string_view program, std::string_view digest = "right");
  // The archive of `version` answered by a redirect to `location` instead.
  void redirect_archive(std::string_view version, std::string location);
  // The request targets the site read, in order.
  std::vector<std::string> targets() const;

 private:
  network::testing::TestAuthority authority_;
  network::testing::SubscriptionServer server_;
};

}  // namespace core_upgrade_testing
