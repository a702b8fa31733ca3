#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// Small blocks freed below one that stays: the heap cannot shrink from its
// top, so the pages stay with the process until they are handed back.
TEST(PlatformProcessMemoryTest, FreedHeapPagesGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in its quarantine";
#endif
  constexpr std::size_t kBlocks = 16 * 1024;
  constexpr std::size_t kBlock = 4096;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(new char[kBlock]);
    std::memset(blocks.back().get(), 1, kBlock);
  }
  auto last = std::move(blocks.back());
  blocks.clear();
  std::uint64_t held = process_resident_bytes();
  release_free_heap();
  std::uint64_t released = process_resident_bytes();
  EXPECT_GT(held, 0u);
  EXPECT_LE(released + 32u * 1024 * 1024, held);
  EXPECT_EQ(last[0], 1);
}

}  // namespace
}  // namespace platform
