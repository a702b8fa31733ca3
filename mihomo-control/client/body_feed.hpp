#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_reader.hpp"
#include "mihomo-control/client/body_sink.hpp"

namespace mihomo {

// A reply body handed from the connection reading it to a decoder on
// another thread while it arrives, so a body of many megabytes is decoded
// as it comes in rather than after. The connection appends and closes; the
// decoder reads it as a json::TextSource.
//
//   auto feed = std::make_shared<BodyFeed>(deadline);
//   // connection:  feed->reserve(length); feed->append(bytes); ... feed->close();
//   // decoder:     json::TextReader reader(*feed); ...
class BodyFeed final : public json::TextSource, public BodySink {
 public:
  // The decoder waits for text no later than `deadline`, the request's own,
  // where the connection gives up reading too.
  explicit BodyFeed(std::chrono::steady_clock::time_point deadline);

  // The connection's side; close() once the body is in or its reading
  // stopped: the decoder then sees the end of the text.
  void reserve(std::size_t length) override;
  void append(std::string_view bytes) override;
  void close() override;

  // The decoder's side.
  std::string_view more(std::size_t have) override;
  // Once closed and decoded: frees the text; the decoder then sees none.
  void release();

 private:
  // Buffers smaller than this are made this large: the text never sits
  // inside the string object, which moves when the buffer is outgrown.
  static constexpr std::size_t kMinRoom = 64 * 1024;

  std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable grown_;
  // Only the connection touches the buffer, writing past what `shown_`
  // covers; the decoder reads only `shown_`, under the lock.
  std::string text_;
  std::string_view shown_;
  bool closed_ = false;
  // Outgrown buffers, unchanged: texts handed out earlier point into them.
  std::vector<std::string> outgrown_;
};

}  // namespace mihomo
