#include "logging/core_log_buffer.hpp"

#include <mutex>

namespace logging {

CoreLogBuffer::CoreLogBuffer() { ring_.resize(kCapacity); }

void CoreLogBuffer::append(std::string line) {
  std::unique_lock lock(lock_);
  if (size_ == kCapacity) {
    ring_[head_] = std::move(line);
    head_ = (head_ + 1) % kCapacity;
    return;
  }
  ring_[(head_ + size_) % kCapacity] = std::move(line);
  ++size_;
}

void CoreLogBuffer::clear() {
  std::unique_lock lock(lock_);
  for (std::size_t i = 0; i < size_; ++i) ring_[(head_ + i) % kCapacity].clear();
  head_ = 0;
  size_ = 0;
}

std::vector<std::string> CoreLogBuffer::snapshot() const {
  std::unique_lock lock(lock_);
  std::vector<std::string> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back(ring_[(head_ + i) % kCapacity]);
  return out;
}

}  // namespace logging
