/*
 * Checks the bounded buffer of core output lines: which lines it keeps, in what order, and that
 * snapshots stay consistent while another thread appends. Lines are consecutive numbers, so a
 * lost, repeated or misplaced one shows up at once.
 */
#include "logging/core_log_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace logging {
namespace {

// Both ends are included: numbers(51, 150) has 100 entries.
std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(CoreLogBufferTest, KeepsTheNewestHundredLinesOldestFirst) {
  CoreLogBuffer buffer;
  for (int i = 1; i <= 150; ++i) buffer.append(std::to_string(i));
  // Of 150 lines the first 50 have been pushed out.
  EXPECT_EQ(buffer.snapshot(), numbers(51, 150));
}

TEST(CoreLogBufferTest, NewAndClearedBuffersAreEmpty) {
  CoreLogBuffer buffer;
  EXPECT_TRUE(buffer.snapshot().empty());
  // Filled to capacity first, so clear() is tried on a full buffer.
  for (int i = 1; i <= 100; ++i) buffer.append(std::to_string(i));
  buffer.clear();
  EXPECT_TRUE(buffer.snapshot().empty());
  buffer.append("after clear");
  EXPECT_EQ(buffer.snapshot(), std::vector<std::string>{"after clear"});
  for (int i = 2; i <= 101; ++i) buffer.append(std::to_string(i));
  EXPECT_EQ(buffer.snapshot(), numbers(2, 101));  // the 101st line pushed out the first
}

TEST(CoreLogBufferTest, SnapshotIsACopy) {
  CoreLogBuffer buffer;
  buffer.append("a");
  auto snap = buffer.snapshot();
  buffer.append("b");
  buffer.clear();
  EXPECT_EQ(snap, std::vector<std::string>{"a"});
}

TEST(CoreLogBufferTest, SnapshotsNeverSeeAHalfDoneAppend) {
  CoreLogBuffer buffer;
  std::thread writer([&] {
    for (int i = 1; i <= 5000; ++i) buffer.append(std::to_string(i));
  });
  for (int round = 0; round < 200; ++round) {
    auto snap = buffer.snapshot();
    ASSERT_LE(snap.size(), CoreLogBuffer::kCapacity);
    // Neighbours must differ by exactly one. Starting at 1 also copes with a snapshot taken before
    // the first append.
    for (std::size_t i = 1; i < snap.size(); ++i) ASSERT_EQ(std::stoi(snap[i]), std::stoi(snap[i - 1]) + 1);
  }
  writer.join();
}

}  // namespace
}  // namespace logging
