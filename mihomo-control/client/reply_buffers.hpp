#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace mihomo {

// Spare memory for large reply bodies, handed from one reply to the next.
// A fresh buffer of many megabytes costs a page fault every few kilobytes
// as the body is read into it; a buffer that held an earlier reply has its
// pages already. Thread-safe; its lock is never held across a suspension.
//
//   std::string body = buffers.take(content_length);  // empty, maybe with room
//   ... read and decode body ...
//   buffers.give_back(std::move(body));
class ReplyBuffers {
 public:
  // Buffers smaller than this are neither kept nor handed out.
  static constexpr std::size_t kMinBytes = 1024 * 1024;
  // At most this many are kept: the two large queries of one view.
  static constexpr std::size_t kMaxKept = 2;

  // An empty string; for an expected size of kMinBytes or more one that
  // held an earlier body: the smallest kept one with room for it, else the
  // largest; for an unknown size (0) the largest.
  std::string take(std::size_t expected);
  // Keeps the buffer's room, not its text, when it is large enough and
  // fewer than kMaxKept are kept.
  void give_back(std::string&& buffer);

 private:
  std::mutex mutex_;
  std::vector<std::string> kept_;
};

}  // namespace mihomo
