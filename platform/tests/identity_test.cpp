/*
 * Checks that the process's user is reported consistently as a SID, an account name and an
 * elevation flag, that S-1-22-1-<uid> strings convert both ways, and that fill_random fills small,
 * large and empty buffers. Expected identities are derived from geteuid, so the checks adapt to
 * root and ordinary accounts.
 */
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/identity.hpp"
#include "platform/linux/unix_sid.hpp"
#include "platform/random.hpp"

namespace platform {
namespace {

TEST(PlatformIdentityTest, ProcessUserIsNamedBySidAndAccount) {
  auto sid = process_user_sid();
  QN_ASSERT_OK(sid);
  EXPECT_EQ(*sid, "S-1-22-1-" + std::to_string(geteuid()));
  EXPECT_EQ(process_user_name().value(), std::string(getpwuid(geteuid())->pw_name));
  EXPECT_EQ(process_is_elevated().value(), geteuid() == 0);
  EXPECT_EQ(is_system_sid(*sid), geteuid() == 0);
}

TEST(PlatformIdentityTest, UnixUserSidsRoundTripAndOthersAreRefused) {
  EXPECT_EQ(linux_impl::unix_user_sid(0), "S-1-22-1-0");
  EXPECT_EQ(linux_impl::unix_user_sid(4294967294u), "S-1-22-1-4294967294");
  struct Case {
    const char* sid;
    std::optional<uid_t> uid;
  };
  // 4294967295 is the largest 32-bit value and still parses; one more does not fit. A leading
  // zero, a sign or a lowercase s is refused, so a uid has a single accepted spelling.
  for (const Case& c :
       {Case{"S-1-22-1-0", 0}, Case{"S-1-22-1-1000", 1000}, Case{"S-1-22-1-4294967295", 4294967295u},
        Case{"S-1-22-1-4294967296", {}}, Case{"S-1-22-1-01000", {}}, Case{"S-1-22-1-+1", {}}, Case{"S-1-22-1-", {}},
        Case{"S-1-22-2-1000", {}}, Case{"S-1-5-21-1-2-3-1001", {}}, Case{"s-1-22-1-1000", {}}}) {
    EXPECT_EQ(linux_impl::uid_from_sid(c.sid), c.uid) << c.sid;
  }
  EXPECT_TRUE(is_system_sid("S-1-22-1-0"));
  EXPECT_FALSE(is_system_sid("S-1-22-1-1000"));
}

TEST(PlatformRandomTest, FillsWithFreshBytesEveryCall) {
  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  QN_ASSERT_OK(fill_random(first));
  QN_ASSERT_OK(fill_random(second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));

  // Large requests come back from the kernel in parts; all of it is filled.
  std::vector<std::uint8_t> large(4 * 1024 * 1024, 0);
  QN_ASSERT_OK(fill_random(large));
  // Random data holds about 4096 / 256 = 16 zero bytes here, well under 64, while an unfilled tail
  // would hold 4096.
  auto zeros = std::count(large.end() - 4096, large.end(), std::uint8_t{0});
  EXPECT_LT(zeros, 64);
  QN_EXPECT_OK(fill_random({}));
}

}  // namespace
}  // namespace platform
