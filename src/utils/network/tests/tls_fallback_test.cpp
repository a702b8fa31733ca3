#include <gtest/gtest.h>

#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/tls_fallback.hpp"

namespace network {
namespace {

Error failure(std::vector<std::string> chain) {
  Error error(chain.back());
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) error.context(*it);
  return error;
}

TEST(TlsErrorTest, KeywordsAnywhereInTheChainButNeverLegacyTls) {
  struct Case {
    std::vector<std::string> chain;
    bool tls;
  };
  const Case cases[] = {
      {{"Request failed", "error sending request", "SSL certificate problem: unable to get local issuer certificate"},
       true},
      {{"Request failed", "error sending request for url (https://cert.example.test/sub)", "Connection refused"}, true},
      {{"Request failed", "error sending request for url (https://example.test/sub)", "Operation timed out"}, false},
      {{"Request failed", "OpenSSL/3.0: error:0A00042E:SSL routines::tlsv1 alert protocol version"}, false},
      {{"Request failed", "unknownissuer"}, true},
      {{"Request failed", "OCSP response has expired"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_tls_error(failure(c.chain)), c.tls) << failure(c.chain).chain();
}

class TlsFallbackTest : public ::testing::Test {
 protected:
  // Runs the rule over attempts that answer from a script, one entry per call.
  Result<int> run(bool allow, std::vector<Result<int>> answers) {
    auto runtime = runtime::Runtime::build({.logical_processors = 1});
    return runtime->handle().block_on([&]() -> runtime::Task<Result<int>> {
      co_return co_await with_tls_fallback(allow, [&](UseBuiltinRoots roots) -> runtime::Task<Result<int>> {
        seen.push_back(roots);
        Result<int> answer = std::move(answers.at(seen.size() - 1));
        co_return answer;
      });
    });
  }
  std::vector<UseBuiltinRoots> seen;
};

TEST_F(TlsFallbackTest, ACertificateFailureIsRetriedOnceWithTheBuiltinRoots) {
  auto got = run(true, {failure({"Request failed", "certificate verify failed"}), 404});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 404);
  EXPECT_EQ(seen, (std::vector{UseBuiltinRoots::No, UseBuiltinRoots::Yes}));
}

TEST_F(TlsFallbackTest, NoRetryWhenNotAllowedOrNotTls) {
  auto refused = run(false, {failure({"Request failed", "certificate verify failed"})});
  EXPECT_EQ(refused.error().chain(), "Request failed: certificate verify failed");
  seen.clear();
  auto timed_out = run(true, {failure({"Request failed", "Operation timed out"})});
  EXPECT_EQ(timed_out.error().chain(), "Request failed: Operation timed out");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(TlsFallbackTest, BothFailingGivesTheFallbackTextOverTheSecondFailure) {
  auto got = run(true, {failure({"Request failed", "certificate verify failed"}),
                        failure({"Request failed", "unable to get local issuer certificate"})});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().chain(),
            std::string(kTlsFallbackFailedText) + ": Request failed: unable to get local issuer certificate");
}

}  // namespace
}  // namespace network
