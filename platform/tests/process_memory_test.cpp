#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "platform/process_memory.hpp"

namespace platform {
namespace {

TEST(PlatformProcessMemoryTest, CommittedMemoryCountsBeforeItIsTouched) {
  constexpr std::uint64_t kSize = 64u * 1024 * 1024;
  std::uint64_t before = process_private_bytes();
  ASSERT_GT(before, 0u);
  // Written in its first byte only: the rest is committed, not touched.
  std::unique_ptr<char[]> block(new char[kSize]);
  block[0] = 1;
  std::uint64_t after = process_private_bytes();
  EXPECT_GE(after, before + kSize);
  EXPECT_EQ(block[0], 1);
}

}  // namespace
}  // namespace platform
