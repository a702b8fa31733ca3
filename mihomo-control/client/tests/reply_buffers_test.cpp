// The spare memory handed from one large reply body to the next.
#include "mihomo-control/client/reply_buffers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mihomo {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string buffer_with_room(std::size_t room) {
  // Filled with characters on purpose, so that an empty string from take() proves the old content
  // was cleared and not merely absent.
  std::string b(room, 'x');
  b.reserve(room);
  return b;
}

TEST(ReplyBuffersTest, GivenBackBufferComesOutEmptyWithItsRoom) {
  ReplyBuffers buffers;
  buffers.give_back(buffer_with_room(4 * kMiB));
  std::string taken = buffers.take(3 * kMiB);
  EXPECT_TRUE(taken.empty());
  EXPECT_GE(taken.capacity(), 4 * kMiB);
  // Nothing is kept any more, so the second take gives a fresh string with no more room than a
  // default one.
  EXPECT_EQ(buffers.take(3 * kMiB).capacity(), std::string().capacity());  // it was handed out once
}

TEST(ReplyBuffersTest, ChoosesByExpectedSize) {
  struct Case {
    const char* what;
    std::vector<std::size_t> kept;
    std::size_t expected;
    std::size_t min_room;  // 0: no kept buffer
    std::size_t max_room;
  };
  // With 2 and 8 MiB kept, expecting 2 picks the 2 MiB buffer and expecting 9 falls back to the 8
  // MiB one. The rooms are ranges because a string may reserve more than it was asked for; each
  // upper bound still rules out the other choice.
  const std::vector<Case> cases = {
      {"smallest that fits", {2 * kMiB, 8 * kMiB}, 2 * kMiB, 2 * kMiB, 8 * kMiB - 1},
      {"largest when none fits", {2 * kMiB, 8 * kMiB}, 9 * kMiB, 8 * kMiB, 9 * kMiB - 1},
      {"largest for an unknown size", {2 * kMiB, 8 * kMiB}, 0, 8 * kMiB, 9 * kMiB - 1},
      {"none for a small body", {2 * kMiB, 8 * kMiB}, kMiB / 2, 0, 0},
      {"none kept", {}, 2 * kMiB, 0, 0},
      {"small buffers are not kept", {kMiB / 2}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ReplyBuffers buffers;
    for (std::size_t room : c.kept) buffers.give_back(buffer_with_room(room));
    const std::string taken = buffers.take(c.expected);
    EXPECT_TRUE(taken.empty()) << c.what;
    if (c.min_room == 0) {
      EXPECT_LT(taken.capacity(), ReplyBuffers::kMinBytes) << c.what;
      continue;
    }
    EXPECT_GE(taken.capacity(), c.min_room) << c.what;
    EXPECT_LE(taken.capacity(), c.max_room) << c.what;
  }
}

TEST(ReplyBuffersTest, KeepsAtMostTwo) {
  ReplyBuffers buffers;
  for (int i = 0; i < 3; ++i) buffers.give_back(buffer_with_room(2 * kMiB));
  int handed_out = 0;
  while (buffers.take(0).capacity() >= 2 * kMiB) ++handed_out;
  // Each take removes a buffer from the store, so the third call returns a small string and ends
  // the loop: of three given back, one was not kept.
  EXPECT_EQ(handed_out, 2);
}

}  // namespace
}  // namespace mihomo
