#include <set>

#include <gtest/gtest.h>

#include "utils/hex.hpp"
#include "utils/uid.hpp"

namespace {

TEST(ToHexTest, WritesTwoLowerCaseDigitsPerByte) {
  const std::uint8_t bytes[] = {0x00, 0xff, 0x1a};
  EXPECT_EQ(help::to_hex(bytes), "00ff1a");
  EXPECT_EQ(help::to_hex({}), "");
}

TEST(GetUidTest, IsThePrefixAndElevenAlphanumerics) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string uid = help::get_uid("m");
    ASSERT_EQ(uid.size(), 12u);
    EXPECT_EQ(uid[0], 'm');
    for (char c : uid.substr(1)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << uid;
    seen.insert(uid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
