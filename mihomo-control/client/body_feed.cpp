#include "mihomo-control/client/body_feed.hpp"

#include <algorithm>
#include <utility>

namespace mihomo {

BodyFeed::BodyFeed(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) { text_.reserve(kMinRoom); }

void BodyFeed::reserve(std::size_t length) {
  if (length <= text_.capacity()) return;
  std::string bigger;
  bigger.reserve(length);
  bigger.append(text_);
  std::lock_guard lock(mutex_);
  outgrown_.push_back(std::exchange(text_, std::move(bigger)));
}

void BodyFeed::append(std::string_view bytes) {
  if (text_.size() + bytes.size() > text_.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(2 * text_.capacity(), text_.size() + bytes.size()));
    bigger.append(text_);
    bigger.append(bytes);
    std::lock_guard lock(mutex_);
    outgrown_.push_back(std::exchange(text_, std::move(bigger)));
    shown_ = text_;
  } else {
    text_.append(bytes);
    std::lock_guard lock(mutex_);
    shown_ = text_;
  }
  grown_.notify_one();
}

void BodyFeed::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  grown_.notify_one();
}

std::string_view BodyFeed::more(std::size_t have) {
  std::unique_lock lock(mutex_);
  grown_.wait_until(lock, deadline_, [&] { return closed_ || shown_.size() > have; });
  return shown_;
}

void BodyFeed::release() {
  std::lock_guard lock(mutex_);
  outgrown_ = {};
  shown_ = {};
  text_ = std::string();
}

}  // namespace mihomo
