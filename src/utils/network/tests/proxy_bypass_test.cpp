#include <gtest/gtest.h>

#include "utils/network/proxy_bypass.hpp"

namespace network {
namespace {

TEST(NoProxyListTest, SystemEntriesBecomeTheTransferLibrarysList) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"localhost;127.*;<local>", "localhost,127.0.0.0/8"},
      {"10.*; 172.16.* ;192.168.1.*", "10.0.0.0/8,172.16.0.0/16,192.168.1.0/24"},
      {"192.168.*.*", "192.168.0.0/16"},
      {"*.lan,example.com", ".lan,example.com"},
      {"*", "*"},
      {"*.*.lan;a*b;1.*.3.*;300.*;127.0.0.1", "127.0.0.1"},
      {";;", ""},
  };
  for (const auto& [bypass, list] : cases) EXPECT_EQ(no_proxy_list(bypass), list) << bypass;
}

}  // namespace
}  // namespace network
