// HTTPS on Windows trusts the system's certificate store: with no roots file
// of the platform root, an authority in a Root store is trusted and one in
// neither store is not.
#include <gtest/gtest.h>

#include <filesystem>

#include "error/testing/result_assertions.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/trusted_roots.hpp"
#include "platform/windows/testing/root_store.hpp"
#include "runtime/runtime.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/tls_fallback.hpp"

namespace network {
namespace {

using platform::windows_testing::RootStore;
using platform::windows_testing::TrustedRoot;
using testing::respond;
using testing::ServerTls;
using testing::SubscriptionServer;
using testing::TestAuthority;

class SystemStoreTest : public platform::testing::PlatformEnvTest {
 protected:
  void SetUp() override {
    auto built = runtime::Runtime::build({.logical_processors = 2});
    ASSERT_TRUE(built.ok());
    runtime_.emplace(std::move(*built));
    ASSERT_FALSE(platform::trusted_roots_file()) << "the system store is the verifier's";
  }
  Result<FetchedText> text(std::string url) {
    return runtime_->handle().block_on(fetch_text(std::move(url), {}, UseBuiltinRoots::No));
  }
  std::optional<runtime::Runtime> runtime_;
};

TEST_F(SystemStoreTest, AnAuthorityInARootStoreIsTrustedAndAStrangerIsNot) {
  for (RootStore store : {RootStore::CurrentUser, RootStore::LocalMachine}) {
    TestAuthority trusted_authority;
    SubscriptionServer server(ServerTls::Modern, &trusted_authority);
    server.route("/sub", respond("proxies: []"));
    {
      auto trusted = TrustedRoot::add(trusted_authority.ca_pem(), store);
      QN_ASSERT_OK(trusted);
      auto got = text(server.url("/sub"));
      QN_ASSERT_OK(got) << (store == RootStore::CurrentUser ? "current user" : "local machine");
      EXPECT_EQ(got->text, "proxies: []");
    }

    TestAuthority stranger;
    SubscriptionServer refused(ServerTls::Modern, &stranger);
    refused.route("/sub", respond("proxies: []"));
    auto denied = text(refused.url("/sub"));
    ASSERT_FALSE(denied.ok());
    EXPECT_TRUE(is_tls_error(denied.error())) << fmt::format("{:#}", denied.error());
    EXPECT_TRUE(refused.requests().empty());
  }
}

}  // namespace
}  // namespace network
