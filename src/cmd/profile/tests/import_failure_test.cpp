#include <gtest/gtest.h>

#include "cmd/profile/import_failure.hpp"

namespace cmd::profile {
namespace {

TEST(ImportFailureDetailTest, LegacyTlsExplanationElseTheWholeChain) {
  const std::string legacy =
      "Subscription server uses legacy TLS; only TLS 1.2/1.3 is supported. TLS 1.0/1.1 is insecure";
  const struct {
    Error error;
    std::string detail;
  } cases[] = {
      {Error("connection refused").context("failed to fetch remote profile"),
       "导入订阅失败: failed to fetch remote profile: connection refused"},
      {Error("alert protocol version").context(legacy).context("failed to fetch remote profile"), legacy},
      {Error("failed to fetch remote profile with status 404 Not Found"),
       "导入订阅失败: failed to fetch remote profile with status 404 Not Found"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_failure_detail(c.error), c.detail);
}

}  // namespace
}  // namespace cmd::profile
