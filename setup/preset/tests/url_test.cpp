#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "setup/preset/subscription.hpp"

namespace {

constexpr std::string_view kGeneral =
    "请在 subscription.txt 中填写一行真实的 HTTPS 公开订阅地址，勿带账号密码、空格或 # 片段。";
constexpr std::string_view kEncode = "请将地址中的中文和特殊字符进行 URL 编码。";

struct UrlCase {
  std::string name;
  std::string text;
  std::string expected;  // the returned URL, or the refusal text
  bool accepted;
};

std::string with_length(std::size_t size) {
  std::string url = "https://nodes.quenor.app/";
  url.append(size - url.size(), 'a');
  return url;
}

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, AcceptsOrRefuses) {
  const UrlCase& c = GetParam();
  auto result = preset::URL(c.text);
  if (c.accepted) {
    QN_ASSERT_OK(result);
    EXPECT_EQ(*result, c.expected);
    return;
  }
  ASSERT_FALSE(result.ok()) << *result;
  EXPECT_EQ(result.error().message(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlTest,
    ::testing::Values(
        UrlCase{"BomAndBlanks", "\xEF\xBB\xBF  https://nodes.quenor.app/free.yaml \r\n",
                "https://nodes.quenor.app/free.yaml", true},
        UrlCase{"UpperCaseScheme", "HTTPS://nodes.quenor.app/free.yaml", "HTTPS://nodes.quenor.app/free.yaml", true},
        UrlCase{"HostWithPort", "https://nodes.quenor.app:8443/free.yaml?token=a&b=c",
                "https://nodes.quenor.app:8443/free.yaml?token=a&b=c", true},
        UrlCase{"PercentEncoded", "https://nodes.quenor.app/%E8%8A%82%E7%82%B9.yaml",
                "https://nodes.quenor.app/%E8%8A%82%E7%82%B9.yaml", true},
        UrlCase{"Exactly4096Bytes", with_length(4096), with_length(4096), true},
        UrlCase{"Http", "http://nodes.quenor.app/free.yaml", std::string(kGeneral), false},
        UrlCase{"UserInfo", "https://user:secret@nodes.quenor.app/free.yaml", std::string(kGeneral), false},
        UrlCase{"Fragment", "https://nodes.quenor.app/free.yaml#top", std::string(kGeneral), false},
        UrlCase{"InnerSpace", "https://nodes.quenor.app/free list.yaml", std::string(kGeneral), false},
        UrlCase{"Backslash", "https://nodes.quenor.app\\free.yaml", std::string(kGeneral), false},
        UrlCase{"Over4096Bytes", with_length(4097), std::string(kGeneral), false},
        UrlCase{"DocumentationHost", "https://example.com/free.yaml", std::string(kGeneral), false},
        UrlCase{"InvalidTld", "https://nodes.invalid/free.yaml", std::string(kGeneral), false},
        UrlCase{"NoHost", "https:///free.yaml", std::string(kGeneral), false},
        UrlCase{"NotAUrl", "nodes.quenor.app/free.yaml", std::string(kGeneral), false},
        UrlCase{"ChineseCharacter", "https://nodes.quenor.app/节点.yaml", std::string(kEncode), false},
        UrlCase{"ControlCharacter", "https://nodes.quenor.app/free\x01.yaml", std::string(kGeneral), false}),
    [](const auto& info) { return info.param.name; });

TEST(CheckRedirectTest, FollowsFourRedirectsToHttpsOnly) {
  for (std::size_t made = 1; made <= 4; ++made) QN_EXPECT_OK(preset::checkRedirect("https://nodes.quenor.app/", made));
  auto fifth = preset::checkRedirect("https://nodes.quenor.app/", 5);
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error().message(), "too many redirects");
  auto plain = preset::checkRedirect("http://nodes.quenor.app/", 1);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message(), kGeneral);
}

}  // namespace
