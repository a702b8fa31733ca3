#include "error/testing/result_assertions.hpp"
#include "utils/base64.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, EncodesWithPadding) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64::encode(bytes_of(plain)), encoded);
    auto decoded = base64::decode(encoded);
    QN_ASSERT_OK(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

TEST(Base64Test, RefusesNonCanonicalText) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zg", "invalid base64 length 2"},
      {"Zg=a", "invalid base64 symbol at offset 2"},
      {"Z===", "invalid base64 symbol at offset 1"},
      {"Zh==", "invalid base64 padding bits at offset 1"},
      {"Zm9=", "invalid base64 padding bits at offset 2"},
      {"Zm-v", "invalid base64 symbol at offset 2"},
      {"Zg==Zg==", "invalid base64 symbol at offset 2"},
  };
  for (const auto& [text, error] : cases) {
    auto decoded = base64::decode(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().chain(), error);
  }
}

}  // namespace
