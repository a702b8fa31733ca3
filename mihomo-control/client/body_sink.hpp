#pragma once

#include <cstddef>
#include <string_view>

namespace mihomo {

// Where the connection puts a reply body while it arrives, instead of
// reading it whole into the reply: a decoder's feed (body_feed.hpp), or a
// hash that keeps none of it.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The announced length, before any byte; a sink may make room for it.
  virtual void reserve(std::size_t length) = 0;
  virtual void append(std::string_view bytes) = 0;
  // Once the body is in or its reading stopped, on every way out.
  virtual void close() = 0;
};

}  // namespace mihomo
