// The setup's way from a subscription to the first configuration on
// Windows, step by step as the setup takes it: the subscription served over
// HTTPS on loopback is fetched and inspected, the carried installer installs
// the client, the staged files pass the installed core's test and are
// published as the client's data home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "error/testing/result_assertions.hpp"
#include "platform/install_tree.hpp"
#include "platform/known_folders.hpp"
#include "platform/move_file.hpp"
#include "setup/build_values.hpp"
#include "setup/core_test.hpp"
#include "setup/fresh_folder.hpp"
#include "setup/installer.hpp"
#include "setup/machine_checks.hpp"
#include "setup/preset/digest.hpp"
#include "setup/preset/staging.hpp"
#include "setup/preset/subscription.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"
#include "utils/testing/temp_home.hpp"

namespace setup {
namespace {

namespace fs = std::filesystem;
using network::testing::respond;
using network::testing::ServerTls;
using network::testing::SubscriptionServer;
using network::testing::TestAuthority;

// Two proxy entries, which is where the node count of 2 expected from the inspection comes from.
// Both servers have addresses reserved for documentation.
constexpr std::string_view kSubscription =
    "proxies:\n"
    "  - {name: node-1, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: pw}\n"
    "  - {name: node-2, type: ss, server: 192.0.2.2, port: 8388, cipher: aes-128-gcm, password: pw}\n";

class FirstConfigurationTest : public TempHomeTest {};

// Each step feeds the next, so the order is fixed: the fetched body gives the provider text, the
// installation gives the core that tests the staged files, and only files that passed are moved to
// `home`.
TEST_F(FirstConfigurationTest, ALoopbackSubscriptionBecomesTheDataHomeBesideTheInstalledClient) {
  TestAuthority authority;
  // Written before the first fetch, since the loopback server below is set up with this same
  // authority.
  write_file(root / "platform" / "certificates" / "roots.pem", authority.ca_pem());
  SubscriptionServer server(ServerTls::Modern, &authority);
  server.route("/free.yaml", respond(std::string(kSubscription)));

  auto url = preset::URL(server.url("/free.yaml"));
  QN_ASSERT_OK(url);
  QN_ASSERT_OK(preflight(home));
  auto body = preset::Fetch(*url);
  QN_ASSERT_OK(body);
  auto nodes = preset::Inspect(*body);
  QN_ASSERT_OK(nodes);
  EXPECT_EQ(nodes->node_count, 2u);

  QN_ASSERT_OK(install());
  auto install_dir = clientDir();
  QN_ASSERT_OK(install_dir);
  const fs::path core = *install_dir / platform::kCoreProgram;
  // A client with another digest fails the test but lets it go on. The core is asserted on the
  // next line because the steps after it run that very file.
  QN_EXPECT_OK(preset::CheckFile(*install_dir / platform::kClientProgram, build_values().client_digest));
  QN_ASSERT_OK(preset::CheckFile(core, build_values().core_digest));

  auto roaming = platform::roaming_app_data_dir();
  QN_ASSERT_OK(roaming);
  auto staging = create_fresh_folder(*roaming, "QuenorixProfile-");
  QN_ASSERT_OK(staging);
  QN_ASSERT_OK(preset::Stage(*staging, *url, nodes->provider_text));
  const auto limit = build_values().core_test_limit;
  // Both files are tested while still in the staging folder, so a configuration the core refuses
  // never reaches `home`.
  QN_ASSERT_OK(validateCore(core, *staging, *staging / "providers" / "public.yaml", limit));
  QN_ASSERT_OK(validateCore(core, *staging, *staging / "profiles" / "LPublicFeed.yaml", limit));
  // Asked a second time because the installation and the core's tests have run since the first
  // check, and the move needs `home` still fit to receive the folder.
  QN_ASSERT_OK(preflight(home));
  QN_ASSERT_OK(platform::move_file(*staging, home));

  EXPECT_FALSE(fs::exists(*staging));
  EXPECT_EQ(read_file(home / "providers" / "public.yaml"), nodes->provider_text);
  EXPECT_EQ(read_file(home / "profiles" / "LPublicFeed.yaml"), preset::Render(*url));
  EXPECT_EQ(read_file(home / "kestrin.yaml"), preset::settings_text());
  // Exactly one request shows that inspecting, staging and both core tests worked from the body
  // already fetched. The assertion also guards the index into the list below.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), std::string(preset::kUserAgent));
}

}  // namespace
}  // namespace setup
