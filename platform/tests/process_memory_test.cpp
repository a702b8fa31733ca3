#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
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

// The resident kilobytes of the program's own code, from its mappings.
std::uint64_t resident_code_kib() {
  std::ifstream smaps("/proc/self/smaps");
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string line;
  bool code = false;
  std::uint64_t kib = 0;
  while (std::getline(smaps, line)) {
    bool mapping = line.find('-') < line.find(' ');
    if (mapping) {
      code = line.find(" r-xp ") != std::string::npos && line.ends_with(self);
    } else if (code && line.starts_with("Rss:")) {
      kib += std::stoull(line.substr(4));
    }
  }
  return kib;
}

struct Shape {
  virtual ~Shape() = default;
  virtual int sides() const = 0;
};
struct Square : Shape {
  int sides() const override { return 4; }
};

const std::vector<int> kTable = [] {
  std::vector<int> table(1000);
  std::iota(table.begin(), table.end(), 0);
  return table;
}();

// Code, constants, virtual tables and data all work after the trim; only
// the code's pages left the working set.
TEST(PlatformProcessMemoryTest, TrimmedCodeRunsOnAndComesBackOnUse) {
  std::uint64_t before = resident_code_kib();
  ASSERT_GT(before, 0u);
  trim_working_set();
  EXPECT_LT(resident_code_kib(), before);

  std::unique_ptr<Shape> shape = std::make_unique<Square>();
  EXPECT_EQ(shape->sides(), 4);
  EXPECT_EQ(std::accumulate(kTable.begin(), kTable.end(), 0), 499500);
  std::vector<std::string> words{"pear", "apple", "fig"};
  std::sort(words.begin(), words.end());
  std::ostringstream joined;
  for (const auto& word : words) joined << word << ' ';
  EXPECT_EQ(joined.str(), "apple fig pear ");
  EXPECT_GT(process_resident_bytes(), 0u);
}

}  // namespace
}  // namespace platform
